/*
 * Implements the navigation stack. Each pushed route gets the next id and a shared RouteResult
 * that its opener can await. Popping, closing by id and clearing all go through closeAt, which
 * removes the slot, emits closed and then settles the result. Lookups by id scan the list in
 * order, and the current page is the top-most entry of kind Page.
 */
#include "platform/route_stack.h"

#include <QCoroSignal>

void RouteResult::settle(QVariant value) {
    // A second settle is ignored, so the first value wins and settled is emitted once.
    if (m_settled)
        return;
    m_settled = true;
    m_value = std::move(value);
    emit settled();
}

QCoro::Task<QVariant> RouteResult::wait(std::shared_ptr<RouteResult> result) {
    // Checking first avoids waiting forever on a result that settled before the wait began; the
    // shared_ptr keeps the result alive while suspended.
    if (!result->isSettled())
        co_await qCoro(result.get(), &RouteResult::settled);
    co_return result->value();
}

namespace {
RouteStack* g_installed = nullptr;
} // namespace

RouteStack& RouteStack::instance() {
    static RouteStack processWide;
    return g_installed ? *g_installed : processWide;
}

void RouteStack::setInstance(RouteStack* stack) {
    g_installed = stack;
}

RouteHandle RouteStack::push(const QString& name, QVariant arguments, RouteKind kind) {
    Slot slot;
    // Ids start at 1 and only grow, so the id of a closed route never matches a later one.
    slot.entry.id = m_nextId++;
    slot.entry.name = name;
    slot.entry.arguments = std::move(arguments);
    slot.entry.kind = kind;
    slot.result = std::make_shared<RouteResult>();
    // The entry is copied before the slot is moved into the list, so the signal and the handle do
    // not refer to list storage a listener could change.
    const RouteEntry entry = slot.entry;
    RouteHandle handle{entry.id, slot.result};
    m_entries.append(std::move(slot));
    emit pushed(entry);
    return handle;
}

bool RouteStack::closeAt(int index, QVariant result) {
    if (index < 0 || index >= m_entries.size())
        return false;
    Slot slot = m_entries.takeAt(index);
    // The stack is consistent before anyone hears of the change: a listener
    // may navigate again from inside the signal.
    emit closed(slot.entry.id);
    // Listeners of closed run before the result settles and wakes anyone waiting on it.
    slot.result->settle(std::move(result));
    return true;
}

bool RouteStack::pop(QVariant result) {
    // On an empty stack the index is -1, which closeAt rejects, so pop returns false.
    return closeAt(int(m_entries.size()) - 1, std::move(result));
}

bool RouteStack::close(quint64 id, QVariant result) {
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].entry.id == id)
            return closeAt(i, std::move(result));
    }
    return false;
}

void RouteStack::clear() {
    while (!m_entries.isEmpty())
        pop();
}

RouteHandle RouteStack::clearAndPush(const QString& name, QVariant arguments) {
    clear();
    return push(name, std::move(arguments));
}

const RouteEntry* RouteStack::top() const {
    return m_entries.isEmpty() ? nullptr : &m_entries.last().entry;
}

const RouteEntry* RouteStack::currentPage() const {
    // Example: for Page A, Page B, Dialog C (top), the answer is B, because C is not a page.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->entry.kind == RouteKind::Page)
            return &it->entry;
    }
    return nullptr;
}

QString RouteStack::currentRoute() const {
    const RouteEntry* page = currentPage();
    return page ? page->name : QString();
}

QVariant RouteStack::currentArguments() const {
    const RouteEntry* page = currentPage();
    return page ? page->arguments : QVariant();
}

const RouteEntry* RouteStack::find(quint64 id) const {
    for (const Slot& slot : m_entries) {
        if (slot.entry.id == id)
            return &slot.entry;
    }
    return nullptr;
}

QList<RouteEntry> RouteStack::entries() const {
    QList<RouteEntry> list;
    list.reserve(m_entries.size());
    for (const Slot& slot : m_entries)
        list.append(slot.entry);
    return list;
}

void RouteStack::setMayLeave(quint64 id, std::function<bool()> mayLeave) {
    for (Slot& slot : m_entries) {
        if (slot.entry.id == id)
            slot.mayLeave = std::move(mayLeave);
    }
}

bool RouteStack::mayLeave(quint64 id) const {
    for (const Slot& slot : m_entries) {
        if (slot.entry.id == id)
            return !slot.mayLeave || slot.mayLeave();
    }
    return true;
}
