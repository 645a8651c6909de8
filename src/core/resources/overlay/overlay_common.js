'use strict';
// Shared by every overlay page. Every text from the JSON is HTML-escaped
// before it is inserted; numbers are inserted only when they are numbers.
const OVERLAY_BASE = 'http://localhost:' + 'PORT_PLACEHOLDER';
const LOGO_VERSION = 'LOGO_VERSION_PLACEHOLDER';
const DEFAULT_BACKGROUND = 'rgba(0, 0, 0, 0.95)';
const DEFAULT_TEXT = '#FFFFFF';
const FONT_CHOICES = ['Roboto', 'Arial', 'Helvetica', 'Verdana', 'Tahoma', 'Georgia', 'Times New Roman', 'Courier New', 'Teko'];
const COLOR_FORMS = [
    /^#[0-9A-Fa-f]{6}$/,
    /^#[0-9A-Fa-f]{8}$/,
    /^rgba\(\d{1,3},\s*\d{1,3},\s*\d{1,3},\s*[\d.]{1,8}\)$/,
    /^rgb\(\d{1,3},\s*\d{1,3},\s*\d{1,3}\)$/,
];
const SKILL_COLUMNS = ['BS', 'Ballistic Skill', 'WS', 'Weapon Skill'];

function safeColor(value, fallback) {
    return typeof value === 'string' && COLOR_FORMS.some((form) => form.test(value)) ? value : fallback;
}

function safeFont(value) {
    if (typeof value !== 'string') return 'Roboto';
    return FONT_CHOICES.includes(value) || /^[A-Za-z0-9 -]{1,64}$/.test(value) ? value : 'Roboto';
}

function esc(value) {
    return String(value === null || value === undefined ? '' : value)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        .replace(/'/g, '&#39;');
}

function num(value) {
    const n = Number(value);
    return typeof value === 'number' && Number.isFinite(n) ? String(n) : '';
}

function list(value) {
    return Array.isArray(value) ? value : [];
}

function isBlank(value) {
    const text = String(value === null || value === undefined ? '' : value).trim();
    return text === '' || text === '-';
}

// The rules texts' inline markup, applied to the escaped text.
function richText(text) {
    let html = esc(text);
    html = html.replace(/(?:\*\*\^\^|\^\^\*\*)([^*^]+?)(?:\^\^\*\*|\*\*\^\^)/g, '<b class="upper">$1</b>');
    html = html.replace(/\[\^\^([^\]]*?)\^\^\]/g, '<b>$1</b>');
    html = html.replace(/\*\*([^*]+?)\*\*/g, '<b>$1</b>');
    html = html.replace(/\^\^([^^]+?)\^\^/g, '<span class="upper">$1</span>');
    html = html.replace(/_([^_]+?)_/g, '<i>$1</i>');
    html = html.replace(/(\d+\+:)/g, '<br><br><b>$1</b>');
    return html;
}

function characteristics(profile) {
    return list(profile && profile.characteristics).filter((c) => c && typeof c === 'object');
}

function characteristic(profile, name) {
    const found = characteristics(profile).find((c) => c.name === name);
    return found ? String(found.value === null || found.value === undefined ? '' : found.value) : '';
}

function keywordTags(profile) {
    const value = characteristic(profile, 'Keywords');
    if (isBlank(value)) return [];
    return value.split(', ').map((part) => part.trim()).filter((part) => part !== '' && part !== '-');
}

function tagsHtml(tags) {
    return tags.map((tag) => '<span class="tag">' + esc(tag) + '</span>').join('');
}

function profileCount(profile) {
    const count = Number(profile.count);
    return typeof profile.count === 'number' && count > 1 ? count : 0;
}

function renderProfiles(title, profiles, options) {
    profiles = list(profiles).filter((p) => p && typeof p === 'object');
    if (profiles.length === 0) return '';
    const isWeapons = title === 'Weapon Profiles';
    const isOther = title === 'Other Profiles';
    let columns = characteristics(profiles[0])
        .filter((c) => c.name !== 'Keywords' && c.name !== 'Description' && !isBlank(c.value))
        .map((c) => String(c.name));
    if (isWeapons) {
        if (columns.some((c) => SKILL_COLUMNS.includes(c))) {
            columns = columns.filter((c) => !SKILL_COLUMNS.includes(c));
            const after = columns.indexOf('A');
            const before = columns.indexOf('S');
            if (after >= 0) columns.splice(after + 1, 0, 'BS/WS');
            else if (before >= 0) columns.splice(before, 0, 'BS/WS');
            else columns.push('BS/WS');
        }
        columns = columns.filter((c, i) => columns.indexOf(c) === i);
    }
    const displayName = (profile) => {
        const count = profileCount(profile);
        const suffix = count > 1 ? ' (x' + count + ')' : '';
        if (!isOther) return String(profile.name) + suffix;
        return profile.typeName === 'Abilities' ? String(profile.name) : '\u27A4 ' + profile.name + suffix;
    };
    let html = '<div class="profiles"><div class="profile-title">' + esc(title) + '</div>';
    if (columns.length > 0 && !isOther) {
        html += '<table class="profile-table"><tr><th>Name</th>';
        for (const column of columns) html += '<th>' + esc(column) + '</th>';
        html += '</tr>';
        for (const profile of profiles) {
            const tags = isWeapons ? keywordTags(profile) : [];
            html += '<tr><td><b>' + esc(displayName(profile)) + '</b>';
            if (tags.length > 0) html += '<div>' + tagsHtml(tags) + '</div>';
            html += '</td>';
            for (const column of columns) {
                let value;
                if (column === 'BS/WS') {
                    const bs = characteristic(profile, 'BS') || characteristic(profile, 'Ballistic Skill');
                    const ws = characteristic(profile, 'WS') || characteristic(profile, 'Weapon Skill');
                    value = !isBlank(bs) ? bs : !isBlank(ws) ? ws : '-';
                } else {
                    const raw = characteristic(profile, column);
                    value = isBlank(raw) ? '-' : raw;
                }
                html += '<td>' + richText(value) + '</td>';
            }
            html += '</tr>';
            if (options.keywordRowTwice && tags.length > 0)
                html += '<tr class="keyword-row"><td colspan="' + (columns.length + 1) + '">' + tagsHtml(tags) + '</td></tr>';
        }
        return html + '</table></div>';
    }
    html += '<div class="profile-list">';
    let lastHeader = null;
    for (const profile of profiles) {
        if (isOther && profile.typeName !== 'Abilities' && profile.typeName !== lastHeader) {
            lastHeader = profile.typeName;
            html += '<div class="profile-type-header">' + esc(profile.typeName) + '</div>';
        }
        const name = esc(displayName(profile));
        html += '<div class="profile-item">' + (isOther || isWeapons ? '<b>' + name + '</b>' : name);
        if (isOther) {
            const description = characteristic(profile, 'Description');
            if (description !== '') html += '<div class="profile-description">' + richText(description) + '</div>';
        }
        if (isWeapons) {
            const tags = keywordTags(profile);
            if (tags.length > 0) html += '<div>' + tagsHtml(tags) + '</div>';
        }
        html += '</div>';
    }
    return html + '</div></div>';
}

function counterName(name) {
    const text = String(name);
    const cut = text.lastIndexOf(' (');
    return text.includes(' (') ? text.substring(0, cut) : text;
}

function renderUnit(unit, options) {
    if (!unit || typeof unit !== 'object') return '';
    let html = '<div class="card unit-card' + (options.killed ? ' killed' : '') + (unit.expanded === true ? ' expanded' : '') + '">';
    html += '<div class="unit-name">' + esc(unit.name) + '</div>';
    if (unit.expanded !== true) {
        for (const line of list(unit.usedWeapons).concat(list(unit.usedAbilities))) {
            if (typeof line === 'string' && line.trim() !== '') html += '<div class="used-line">\u2022 ' + esc(line) + '</div>';
        }
        return html + '</div>';
    }
    html += renderProfiles('Unit Profiles', unit.unitProfiles, options);
    html += renderProfiles('Weapon Profiles', unit.weaponProfiles, options);
    html += renderProfiles('Other Profiles', unit.otherProfiles, options);
    if (typeof unit.notes === 'string' && unit.notes !== '') {
        html += '<div class="box notes"><div class="box-title">Notes</div><div class="notes-text">' +
            (options.richNotes ? richText(unit.notes) : esc(unit.notes)) + '</div></div>';
    }
    if (unit.counters && typeof unit.counters === 'object' && Object.keys(unit.counters).length > 0) {
        html += '<div class="box counters"><div class="box-title">Counters</div>';
        for (const [name, value] of Object.entries(unit.counters))
            html += '<div class="counter-line">' + esc(counterName(name)) + ': ' + num(value) + '</div>';
        html += '</div>';
    }
    const abilities = list(unit.abilities).filter((a) => typeof a === 'string' && a.trim() !== '');
    if (abilities.length > 0)
        html += '<div class="chips">' + abilities.map((a) => '<span class="chip chip-ability">' + esc(a) + '</span>').join('') + '</div>';
    const keywords = list(unit.keywords).filter((k) => typeof k === 'string' && k.trim() !== '');
    if (keywords.length > 0)
        html += '<div class="chips">' + keywords.map((k) => '<span class="chip chip-keyword">' + esc(k) + '</span>').join('') + '</div>';
    return html + '</div>';
}

function renderStratagem(stratagem, rich) {
    if (!stratagem || typeof stratagem !== 'object') return '';
    const text = rich ? richText : esc;
    let html = '<div class="card stratagem-card"><span class="card-name">' + esc(stratagem.name) + '</span>' +
        '<span class="cp-cost">' + num(stratagem.cpCost) + ' CP</span>';
    for (const [label, key] of [['When:', 'whenRules'], ['Target:', 'targetRules'], ['Effect:', 'effectRules'], ['Restrictions:', 'restrictionRules']]) {
        if (typeof stratagem[key] === 'string' && stratagem[key] !== '')
            html += '<div class="stratagem-detail"><b>' + label + '</b> ' + text(stratagem[key]) + '</div>';
    }
    return html + '</div>';
}

function renderRule(rule, rich) {
    if (!rule || typeof rule !== 'object') return '';
    return '<div class="card rule-card"><div class="card-name">' + esc(rule.name) + '</div>' +
        '<div class="rule-detail">' + (rich ? richText(rule.description) : esc(rule.description)) + '</div></div>';
}

function section(title, body, extraClass) {
    return '<div class="section' + (extraClass ? ' ' + extraClass : '') + '"><div class="section-title">' + title + '</div>' + body + '</div>';
}

function renderTitle(data) {
    const name = typeof data.name === 'string' && data.name !== '' ? data.name : 'Unknown List';
    let html = '<div class="title-header"><div class="title-text"><div class="list-name">' + esc(name) + '</div>';
    if (typeof data.detachmentName === 'string' && data.detachmentName !== '')
        html += '<div class="detachment-name">' + esc(data.detachmentName) + '</div>';
    html += '</div><img class="logo" src="' + esc(OVERLAY_BASE + '/logo-overlay.png?v=' + encodeURIComponent(LOGO_VERSION)) + '" alt="Vantrel"></div>';
    return html;
}

function renderRulesSections(data, rich) {
    let html = '';
    const armyRules = list(data.armyRules);
    if (data.armyRulesExpanded === true && armyRules.length > 0)
        html += section('Army Rules', armyRules.map((r) => renderRule(r, rich)).join(''));
    const detachmentRules = list(data.detachmentRules);
    if (data.detachmentRulesExpanded === true && detachmentRules.length > 0)
        html += section('Detachment Rules', detachmentRules.map((r) => renderRule(r, rich)).join(''));
    return html;
}

function renderStratagems(data, rich) {
    const stratagems = list(data.stratagems);
    return stratagems.length > 0 ? section('Stratagems', stratagems.map((s) => renderStratagem(s, rich)).join('')) : '';
}

function renderUnits(data, options) {
    const units = list(data.units);
    return units.length > 0 ? section('Units', units.map((u) => renderUnit(u, options)).join('')) : '';
}

// Drawn, not an emoji: a viewer without an emoji font would show an empty box.
const SKULL_ICON = '<svg class="skull" viewBox="0 0 24 24" aria-hidden="true"><path fill="currentColor" fill-rule="evenodd" ' +
    'd="M12 2C6.5 2 3 5.6 3 10.2c0 2.8 1.3 4.9 3 6.1V19a1 1 0 0 0 1 1h2v-2h2v2h2v-2h2v2h2a1 1 0 0 0 1-1v-2.7' +
    'c1.7-1.2 3-3.3 3-6.1C21 5.6 17.5 2 12 2zM6.5 11a2 2 0 1 0 4 0a2 2 0 1 0-4 0zM13.5 11a2 2 0 1 0 4 0' +
    'a2 2 0 1 0-4 0zM12 13.5l-1.2 2.2h2.4z"/></svg>';

function renderKilledUnits(data, options) {
    const killed = list(data.killedUnits);
    if (killed.length === 0) return '';
    const killedOptions = Object.assign({}, options, { killed: true });
    return section(SKULL_ICON + ' <span class="killed-title">Killed Units</span>',
        killed.map((u) => renderUnit(u, killedOptions)).join(''), 'killed-section');
}

function applySettings(settings, panels, sizes, withBase) {
    const root = document.documentElement.style;
    root.setProperty('--font-family', "'" + safeFont(settings.fontFamily) + "', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif");
    const factor = Number(settings.baseFontSize);
    const base = typeof settings.baseFontSize === 'number' && Number.isFinite(factor) && factor > 0 ? factor : 1;
    if (withBase) root.setProperty('--font-size-base', String(base));
    for (const [name, size] of sizes) root.setProperty('--font-size-' + name, size * base + 'px');
    for (const panel of panels) {
        const background = safeColor(panel.player ? settings.player1BackgroundColor : settings.player2BackgroundColor, DEFAULT_BACKGROUND);
        const text = safeColor(panel.player ? settings.player1TextColor : settings.player2TextColor, DEFAULT_TEXT);
        // Custom properties inherit: every element inside the panel takes them.
        panel.element.style.setProperty('--bg-color', background);
        panel.element.style.setProperty('--text-color', text);
    }
}

async function fetchJson(path) {
    const response = await fetch(OVERLAY_BASE + path, { cache: 'no-store' });
    if (!response.ok) throw new Error('HTTP ' + response.status);
    return response.json();
}

// Settings poll: changed when there were none yet or their JSON text differs.
const overlaySettings = { current: null, text: null };
async function pollSettings(onChange) {
    try {
        const response = await fetch(OVERLAY_BASE + '/api/settings', { cache: 'no-store' });
        if (!response.ok) throw new Error('HTTP ' + response.status);
        const text = await response.text();
        if (overlaySettings.current === null || text !== overlaySettings.text) {
            const parsed = JSON.parse(text);
            overlaySettings.current = parsed && typeof parsed === 'object' ? parsed : {};
            overlaySettings.text = text;
            onChange();
        }
    } catch (error) {
        console.error('Error loading settings:', error);
    }
}
