/*
 * Turns an ordered JSON value into a minified script object literal, and wraps it in a module
 * after a fixed prelude whose strings and template text hold braces of their own. Writer walks the
 * value recursively into one string. m_strings carries the quote cycle across the whole walk, so
 * strings take double, single and backtick quotes in output order. isBareName decides which keys
 * go unquoted, and appendQuoted escapes text for its quote. literal makes a fresh Writer on each
 * call, so the cycle restarts at double quotes each time.
 */
#include "rules_script_writer.h"

#include <cstdio>

namespace {

// A key is bare when it is made of ASCII letters, '_' or '$', with digits allowed after the first
// character: "a1" is bare, while "1a", "a-b" and the empty key are quoted.
bool isBareName(const std::string& key) {
    if (key.empty())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// The active quote and backslash get a backslash. Newline, CR and tab become \n, \r and \t, and
// other bytes below 0x20 become \xNN (byte 1 gives \x01, which fits escape's five chars). Bytes of
// 0x80 and above pass through unchanged.
void appendQuoted(std::string& out, const std::string& text, char quote) {
    out.push_back(quote);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == quote || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
            out += escape;
        } else if (quote == '`' && c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            out += "\\$";
        } else {
            out.push_back(c);
        }
    }
    out.push_back(quote);
}

class Writer {
public:
    void value(const OrderedJson& v) {
        switch (v.type()) {
        case OrderedJson::value_t::object: {
            m_out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : v.items()) {
                if (!first)
                    m_out.push_back(',');
                first = false;
                if (isBareName(key))
                    m_out += key;
                else
                    appendQuoted(m_out, key, '"');
                m_out.push_back(':');
                value(member);
            }
            m_out.push_back('}');
            break;
        }
        case OrderedJson::value_t::array: {
            m_out.push_back('[');
            bool first = true;
            for (const auto& element : v) {
                if (!first)
                    m_out.push_back(',');
                first = false;
                value(element);
            }
            m_out.push_back(']');
            break;
        }
        case OrderedJson::value_t::string: {
            static const char quotes[] = {'"', '\'', '`'};
            // The post-increment both picks this string's quote and advances the cycle: the fourth
            // string is in double quotes again.
            appendQuoted(m_out, v.get_ref<const std::string&>(), quotes[m_strings++ % 3]);
            break;
        }
        case OrderedJson::value_t::boolean:
            m_out += v.get<bool>() ? "!0" : "!1";
            break;
        // dump's "0.5" becomes ".5" and "-0.25" becomes "-.25"; "1.5" is kept.
        case OrderedJson::value_t::number_float: {
            std::string number = v.dump();
            if (number.rfind("0.", 0) == 0)
                number.erase(0, 1);
            else if (number.rfind("-0.", 0) == 0)
                number.erase(1, 1);
            m_out += number;
            break;
        }
        // Integers and null are written as dump gives them.
        default:
            m_out += v.dump();
            break;
        }
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
    unsigned m_strings = 0;
};

} // namespace

std::string RulesScriptWriter::literal(const OrderedJson& value) {
    Writer writer;
    writer.value(value);
    return writer.take();
}

QByteArray RulesScriptWriter::script(const OrderedJson& document, long long version) {
    std::string out =
        "import{r as Qe}from\"./vendor-3b1f.js\";const Vt=\"{}}{\",Wt='a}b{ \\'}',Xt=`x{${Vt}}`;"
        "function Zt(e){if(e){return{v:e,w:\"}\"}}return{}}";
    // The version goes in as a decimal integer, and the document literal becomes the db member of
    // the exported object.
    out += "const Ye={data_version:" + std::to_string(version) + ",db:";
    out += literal(document);
    out += "};export{Ye as d,Zt as z};\n";
    return QByteArray::fromStdString(out);
}
