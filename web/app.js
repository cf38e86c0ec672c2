// The device manager page: header, toolbar, menu tree, entries with edits, method dialogs, trend
// and print views. Everything the page shows comes from the JSON API; changes arrive as events.
import { api, ApiError, authorised } from './api.js';
import { buildEditor } from './editor.js';
import { Trend } from './trend.js';
import { el, plain, setText } from './dom.js';
import { t, setLanguage, applyTexts } from './i18n.js';

const $ = (id) => document.getElementById(id);

const S = {
  lang: localStorage.getItem('ddhost.lang') || 'en',
  state: null,
  crumbs: [],             // [{name, label}] from the root to the open menu
  menu: null,             // the open menu as the API gave it
  editing: null,          // name of the variable being edited
  menusDirty: false,      // a `menus` hint came while editing
  valuesAt: null,         // when the values shown were last known fresh (ms)
  settled: {},            // read-backs of writes whose outcome was unknown, by variable
  unsettled: {},          // warnings of writes whose outcome is unknown, until their read-back
  headerAge: null,
  run: null,              // {id, method, label, dialog}
  methods: null,          // [{name, label}] as /api/methods lists them; null when it does not
  view: 'menu',
  expanded: new Set(),
  trend: null,
  identity: null,         // who the device is, as the header last said
  snapshots: null,        // the stored configurations, for the offline label
  events: null,
  eventsFailed: false,
};

// ---- state, header, toolbar -------------------------------------------------------------------

function rootMenu() {
  return S.state && S.state.mode === 'offline' ? 'offline_root_menu' : 'root_menu';
}

function renderState(st) {
  const before = S.state;
  S.state = st;
  document.body.classList.remove('loading');
  renderIdentity();
  renderConnection();
  document.body.classList.toggle('write-protected', !!st.writeProtected);

  renderUpload(st.upload);
  renderLanguages(st.languages || []);
  renderToolbar(st.toolbar || []);
  renderStore(st);
  if (!before || before.mode !== st.mode) {
    S.crumbs = [];
    S.expanded.clear();
    renderTree();
    openMenu(rootMenu(), []);
  } else if (before.connection !== st.connection) {
    // Lost: every value shown turns stale with its age; back: read anew.
    reloadMenu();
    loadHeader();
  }
}

// Who the device is: tag, model and maker in the description's own words, the device id as the
// menus show it; the connection string is a small line of its own.
function renderIdentity() {
  const d = (S.state && S.state.device) || {};
  const id = S.identity || {};
  const tag = id.tag ?? d.tag ?? '';
  setText($('device-tag'), tag);
  setText($('device-model'), id.model || '');
  setText($('device-maker'), id.maker || '');
  const devId = id.deviceId ?? (d.deviceId !== undefined && d.deviceId !== null ? Number(d.deviceId).toString(16).toUpperCase().padStart(6, '0') : null);
  setText($('device-ids'), devId === null ? '' : `${(id.labels && id.labels.device_id) || t('deviceId')} ${devId}`);
  setText($('device-describe'), d.describe || '');
  document.title = [tag, id.model].filter(Boolean).join(' \u2013 ') || 'ddhost';
}

// Dates as the page's language writes them ("14 Dec" in English).
const locale = () => ({ en: 'en-GB', kt: 'ja' }[S.lang] || S.lang);

function snapshotDate(st) {
  const s = (S.snapshots || []).find((x) => String(x.id) === String(st.snapshot));
  if (!s || !s.time) return '';
  const when = new Date(String(s.time).replace(' ', 'T'));
  if (Number.isNaN(when.getTime())) return s.time;
  return when.toLocaleDateString(locale(), { day: 'numeric', month: 'short' });
}

function renderConnection() {
  const st = S.state;
  if (!st) return;
  const offline = st.mode === 'offline';
  const conn = st.connection || 'disconnected';
  const c = $('connection');
  if (offline) {
    c.textContent = st.snapshot != null ? t('offlineSnapshot', st.snapshot, snapshotDate(st)).replace(/ \(\)$|\s+$/, '') : t('offline');
    c.className = 'conn conn-offline';
  } else {
    c.textContent = t(conn);
    c.className = 'conn conn-' + conn;
  }
  document.body.classList.toggle('disconnected', conn !== 'connected' && !offline);
  $('content').dataset.disconnected = t('disconnectedNote');
  $('reconnect').classList.toggle('hidden', conn === 'connected' || offline);
  $('mode').textContent = offline ? t('offline') : t('online');
  $('mode').className = 'mode mode-' + st.mode;
  if (offline && st.store && !S.snapshots) {
    S.snapshots = [];
    api('/api/snapshots').then((list) => { S.snapshots = list; renderConnection(); renderOfflineTools(S.state); }).catch(() => { S.snapshots = null; });
  }
}

// The upload's bar while it runs; one the device stopped says so (and why) until it runs again.
function renderUpload(up) {
  const box = $('upload');
  if (!up || !up.total || up.done >= up.total) {
    box.classList.add('hidden');
    return;
  }
  const stopped = up.running === false;
  box.classList.remove('hidden');
  box.classList.toggle('upload-stopped', stopped);
  box.dataset.state = stopped ? 'stopped' : 'running';
  $('upload-text').textContent = stopped ? t('uploadStopped', up.done, up.total) : t('upToDate', up.done, up.total);
  setText($('upload-why'), stopped && up.stopped ? up.stopped : '');
  $('upload-details').classList.toggle('hidden', !(stopped && up.stopped));
  $('upload-progress').max = up.total;
  $('upload-progress').value = up.done;
}

function renderLanguages(langs) {
  const sel = $('lang');
  const key = langs.map((l) => l.code).join(',');
  if (sel.dataset.key === key) return;
  sel.dataset.key = key;
  sel.replaceChildren(...langs.map((l) => el('option', { value: l.code, text: l.name })));
  if (!langs.some((l) => l.code === S.lang)) S.lang = langs.length ? langs[0].code : 'en';
  sel.value = S.lang;
}

const TOOL_ICONS = {
  upload: '\u21bb', print: '\u25a4', observe: '\u223f', status: '\u2139', simulation: '\u2699', connection: '\u21c4',
};

// The server lists every standard entry; several name the same menu (1 and 2 upload, 4 and 5
// observe): one button per menu.
function toolbarEntries(entries) {
  const seen = new Set();
  return entries.filter((e) => !seen.has(e.menu) && seen.add(e.menu));
}

function renderToolbar(all) {
  const bar = $('toolbar-entries');
  const entries = toolbarEntries(all);
  const key = JSON.stringify(entries);
  if (bar.dataset.key === key) return;
  bar.dataset.key = key;
  bar.replaceChildren(...entries.map((e) => el('button', {
    type: 'button', class: 'tool', 'data-icon': e.icon, 'data-menu': e.menu,
    onclick: () => toolAction(e),
  }, el('span', { class: 'tool-icon', 'aria-hidden': 'true', text: TOOL_ICONS[e.icon] || '\u25a3' }), el('span', { 'data-t': e.icon, text: t(e.icon) }))));
}

function toolAction(e) {
  if (e.icon === 'upload') return startUpload();
  if (e.icon === 'print') return showPrint();
  if (e.icon === 'observe') return showTrend();
  if (e.icon === 'status') return showStatus();
  showView('menu');
  openMenu(e.menu, [], t(e.icon));
}

async function startUpload() {
  try {
    await api('/api/upload', { method: 'POST', body: {} });
    notice(t('uploadStarted'), 'info');
  } catch (e) {
    notice(t('upload') + ': ' + e.message, 'error');
  }
}

async function renderStore(st) {
  const sel = $('snapshot');
  const offline = st.mode === 'offline';
  $('online').classList.toggle('hidden', !offline);
  $('offline-save').classList.toggle('hidden', !offline);
  $('report').classList.toggle('hidden', !st.store);
  renderOfflineTools(st);
  if (!st.store || offline) {
    sel.classList.add('hidden');
    return;
  }
  if (sel.dataset.loaded) return;
  sel.dataset.loaded = '1';
  try {
    const snaps = await api('/api/snapshots');
    if (!snaps.length) return;
    S.snapshots = snaps;
    sel.replaceChildren(el('option', { value: '', text: t('offlineOver') }),
      // A restore's snapshot holds only what it read: said so, as diff and history say it.
      ...snaps.map((s) => el('option', { value: s.id, text: t(s.partial ? 'snapshotPartial' : 'snapshotOption', s.id, s.time, s.source, s.values) })));
    sel.classList.remove('hidden');
  } catch (e) {
    sel.dataset.loaded = '';
  }
}

async function loadHeader() {
  try {
    const h = await api('/api/header');
    renderHeader(h);
  } catch (e) {
    if (e.status === 401) unauthorised();
  }
}

function shownValue(e) {
  return e.notRead ? t('notRead') : plain(e.value ?? '');
}

// Header values, and one status badge for the whole device (the status display tells the detail).
function renderHeader(h) {
  S.identity = h.identity || null;
  renderIdentity();
  const box = $('header-values');
  box.replaceChildren(...(h.entries || []).filter((e) => e.kind === 'variable' && e.name !== 'tag' && e.name !== 'device_type').map((e) => el('div', {
    class: 'hv' + (e.invalid ? ' invalid' : '') + (e.stale ? ' stale' : '') + (e.notRead ? ' not-read' : ''), title: e.help || '', 'data-var': e.name,
  }, el('span', { class: 'hv-label', text: e.label }), el('span', { class: 'hv-value' },
    el('span', { class: 'value', text: shownValue(e) }), ' ', el('span', { class: 'unit', text: e.unit || '' })))));
  const items = [];
  if (S.state && S.state.writeProtected) items.push(el('span', { class: 'badge badge-protect', text: t('writeProtected') }));
  items.push(statusBadge(h.status || []));
  $('status-badges').replaceChildren(...items);
  S.headerAge = typeof h.age === 'number' ? h.age : null;
  S.valuesAt = Date.now() - (S.headerAge || 0) * 1000;
  tickAge();
}

// The status signals plants use, most serious first; 'info' raises none.
const SEVERITIES = ['failure', 'check', 'out-of-limits', 'maintenance', 'info'];

function statusBadge(bytes) {
  const set = bytes.flatMap((s) => (s.bits || []).filter((b) => b.set).map((b) => ({ ...b, byte: s.label || s.name })));
  // A lost device's last status is no verdict on it now.
  const lost = S.state && S.state.mode !== 'offline' && S.state.connection !== 'connected';
  const unread = lost || !bytes.length || bytes.some((s) => s.value === null || s.value === undefined);
  const worst = SEVERITIES.find((sev) => set.some((b) => b.severity === sev));
  let cls = 'badge-ok';
  let text = t('deviceOk');
  if (unread) {
    cls = 'badge-unread';
    text = t('statusNotRead');
  } else if (worst && worst !== 'info') {
    cls = 'badge-' + worst;
    const serious = set.filter((b) => b.severity !== 'info');
    text = serious.length === 1 ? plain(serious[0].text) : t('conditions', serious.length);
  }
  const tip = set.map((b) => `${t(b.severity || 'info')}: ${plain(b.text)}`).join('\n');
  return el('button', { type: 'button', class: 'badge badge-status ' + cls, title: tip || text, 'data-status': worst || 'ok', onclick: showStatus },
    el('span', { class: 'badge-label', text }));
}
function tickAge() {
  if (S.valuesAt === null) return;
  $('age').textContent = t('valuesOld', ageText((Date.now() - S.valuesAt) / 1000));
}

// ---- tree and menus ---------------------------------------------------------------------------

async function fetchMenu(name) {
  return api('/api/menu/' + encodeURIComponent(name));
}

async function renderTree() {
  const root = $('tree-root');
  const name = rootMenu();
  try {
    const m = await fetchMenu(name);
    root.replaceChildren(treeNode({ name, label: m.label || name }, [], m));
  } catch (e) {
    root.replaceChildren(el('li', { class: 'muted', text: e.message }));
  }
}

function treeNode(entry, path, loaded) {
  const li = el('li', { role: 'treeitem', 'data-menu': entry.name });
  const myPath = [...path, { name: entry.name, label: entry.label }];
  const sub = el('ul', { role: 'group' });
  const toggle = el('button', { type: 'button', class: 'twisty', 'aria-label': 'Expand ' + entry.label, text: '\u25b8' });
  const label = el('button', { type: 'button', class: 'node', title: entry.help || entry.label, text: entry.label });
  li.append(toggle, label, sub);
  const expand = async (open) => {
    li.setAttribute('aria-expanded', open ? 'true' : 'false');
    toggle.textContent = open ? '\u25be' : '\u25b8';
    if (!open) {
      S.expanded.delete(entry.name);
      sub.replaceChildren();
      return;
    }
    S.expanded.add(entry.name);
    const m = loaded || (await fetchMenu(entry.name).catch(() => null));
    loaded = null;
    const children = (m ? m.entries : []).filter((e) => e.kind === 'menu');
    sub.replaceChildren(...children.map((c) => treeNode(c, myPath)));
    if (!children.length) toggle.classList.add('leaf');
  };
  toggle.addEventListener('click', () => expand(li.getAttribute('aria-expanded') !== 'true'));
  label.addEventListener('click', () => {
    showView('menu');
    openMenu(entry.name, path, entry.label);
    if (li.getAttribute('aria-expanded') !== 'true') expand(true);
  });
  if (path.length === 0 || S.expanded.has(entry.name)) expand(true);
  else li.setAttribute('aria-expanded', 'false');
  return li;
}

function markTreeSelection() {
  const current = S.crumbs.length ? S.crumbs[S.crumbs.length - 1].name : null;
  for (const b of document.querySelectorAll('#tree .node')) {
    const on = b.parentElement.dataset.menu === current;
    b.classList.toggle('selected', on);
    if (on) b.setAttribute('aria-current', 'true'); else b.removeAttribute('aria-current');
  }
}

async function openMenu(name, path, label) {
  S.editing = null;
  clearNotice();
  try {
    const m = await fetchMenu(name);
    S.crumbs = [...path, { name, label: m.label || label || name }];
    renderMenu(m);
  } catch (e) {
    if (e.status === 401) return unauthorised();
    notice(e.message, 'error', e.data && e.data.detail);
  }
}

async function reloadMenu() {
  if (!S.menu) return;
  if (S.editing) {
    S.menusDirty = true;
    return;
  }
  try {
    renderMenu(await fetchMenu(S.menu.name));
  } catch (e) { /* the next event tries again */ }
}

function renderMenu(m) {
  S.menu = m;
  S.menusDirty = false;
  setText($('menu-title'), m.label || m.name);
  $('crumbs').replaceChildren(...S.crumbs.map((c, i) => i === S.crumbs.length - 1
    ? el('span', { class: 'crumb current', text: c.label })
    : el('button', { type: 'button', class: 'crumb', text: c.label, onclick: () => openMenu(c.name, S.crumbs.slice(0, i)) })));
  $('entries-body').replaceChildren(...(m.entries || []).map(entryRow));
  markTreeSelection();
}

function marks(e) {
  const out = el('span', { class: 'marks' });
  if (e.readOnly) out.append(el('span', { class: 'mark mark-ro', text: t('readOnly') }));
  if (e.invalid) out.append(el('span', { class: 'mark mark-invalid', title: t('invalidTip'), text: t('invalid') }));
  if (e.stale) out.append(el('span', { class: 'mark mark-stale', title: t('staleTip'), text: t('stale') + (typeof e.age === 'number' ? ' ' + ageText(e.age) : '') }));
  return out;
}

// An age in seconds as the page writes it everywhere: "12 s", "3 min".
function ageText(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return s < 60 ? s + ' s' : Math.round(s / 60) + ' min';
}

// A value never read: says so, with a button that reads it.
function readButton(name) {
  return el('button', { type: 'button', class: 'read', text: t('read'), onclick: async (ev) => {
    ev.stopPropagation();
    ev.target.disabled = true;
    try {
      const v = await api('/api/variable/' + encodeURIComponent(name));
      applyValues({ [name]: { value: v.shown, unit: v.unit, invalid: !v.valid, notRead: v.notRead } });
    } catch (e) {
      notice(e.message, 'error', e.data && e.data.detail);
      ev.target.disabled = false;
    }
  } });
}

const isNumber = (v) => typeof v === 'string' && /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(v.trim());

function valueNode(e) {
  return el('span', { class: 'value' + (e.notRead ? ' not-read' : ''), text: shownValue(e) });
}

function entryRow(e) {
  const label = el('th', { scope: 'row', class: 'label', title: e.help || '' }, e.label || e.name);
  if (e.kind === 'menu') {
    return el('tr', { class: 'row-menu', 'data-menu': e.name },
      el('th', { scope: 'row', class: 'label', title: e.help || '' },
        el('button', { type: 'button', class: 'link', text: (e.label || e.name) + ' \u203a', onclick: () => openMenu(e.name, S.crumbs, e.label) })),
      el('td'), el('td'), el('td'));
  }
  if (e.kind === 'method') {
    return el('tr', { class: 'row-method', 'data-method': e.name }, label,
      el('td', { class: 'value-cell' }, el('button', { type: 'button', class: 'run', text: t('run'), onclick: () => runMethod(e.name, e.label) })),
      el('td'), el('td'));
  }
  if (e.kind !== 'variable') return el('tr', { class: 'row-other' }, label, el('td', { colspan: 3, text: e.value ?? '' }));
  const value = valueNode(e);
  const cell = el('td', { class: 'value-cell' + (isNumber(e.value) && !e.notRead ? ' num' : '') });
  if (e.readOnly) cell.append(value);
  else cell.append(el('button', { type: 'button', class: 'edit', title: plain(e.label || e.name), onclick: () => startEdit(e, row) }, value));
  if (e.notRead && S.state && S.state.connection === 'connected' && S.state.mode !== 'offline') cell.append(' ', readButton(e.name));
  const row = el('tr', {
    class: 'row-variable' + (e.invalid ? ' invalid' : '') + (e.stale ? ' stale' : '') + (e.readOnly ? ' readonly' : ''),
    'data-var': e.name,
  }, label, cell, el('td', { class: 'unit', text: e.unit || '' }), el('td', {}, marks(e)));
  return row;
}

// Values pushed by the server: every place that shows one takes it.
function applyValues(values) {
  for (const [name, v] of Object.entries(values)) {
    for (const node of document.querySelectorAll(`[data-var="${CSS.escape(name)}"]`)) {
      if (S.editing === name && node.tagName === 'TR') continue;
      const val = node.querySelector('.value');
      // Only what moved flashes: a value that merely went stale (or fresh again) is marked.
      const before = val ? val.textContent : null;
      if (val && v.value !== undefined) {
        setText(val, v.notRead ? t('notRead') : v.value);
        val.classList.toggle('not-read', !!v.notRead);
        if (!v.notRead) node.querySelector('button.read')?.remove();
      }
      const unit = node.querySelector('.unit');
      if (unit && v.unit !== undefined) unit.textContent = v.unit || '';
      node.classList.toggle('invalid', !!v.invalid);
      node.classList.toggle('stale', !!v.stale);
      if (node.tagName === 'TR') {
        const m = node.querySelector('.marks');
        if (m) {
          m.querySelector('.mark-invalid')?.remove();
          m.querySelector('.mark-stale')?.remove();
          if (v.invalid) m.append(el('span', { class: 'mark mark-invalid', title: t('invalidTip'), text: t('invalid') }));
          if (v.stale) m.append(el('span', { class: 'mark mark-stale', title: t('staleTip'), text: t('stale') }));
        }
      }
      if (!val || val.textContent !== before) {
        node.classList.add('flash');
        setTimeout(() => node.classList.remove('flash'), 900);
      }
    }
  }
  // Values only gone stale tell of no fresh reading.
  if (Object.values(values).some((v) => !v.stale)) S.valuesAt = Date.now();
  tickAge();
}

// ---- edits ------------------------------------------------------------------------------------

async function startEdit(entry, row) {
  if (S.editing) return;
  let v;
  try {
    v = await api('/api/variable/' + encodeURIComponent(entry.name));
  } catch (e) {
    return notice(e.message, 'error', e.data && e.data.detail);
  }
  S.editing = entry.name;
  const cell = row.querySelector('.value-cell');
  const shown = cell.cloneNode(true);
  const close = () => {
    S.editing = null;
    reloadMenu();
  };
  const editor = buildEditor(v, {
    writeProtected: !!(v.writeProtected || (S.state && S.state.writeProtected)),
    onCancel: () => {
      cell.replaceWith(shown);
      S.editing = null;
      if (S.menusDirty) reloadMenu();
    },
    onSubmit: async (text) => {
      delete S.settled[v.name];
      delete S.unsettled[v.name];
      const r = await api('/api/variable/' + encodeURIComponent(v.name), { method: 'POST', body: { value: text } });
      const label = plain(v.label || v.name);
      const now = [r.shown ?? r.value, r.unit].filter(Boolean).join(' ');
      // An unknown outcome is no success and no refusal: a warning, settled by write-settled, which
      // may have come before this answer.
      const settled = S.settled[v.name];
      if (r.outcome === 'unknown' && settled) settledNotice({ text: `${label}: ${r.message}`, detail: r.detail }, settled);
      else if (r.outcome === 'unknown') {
        notice(`${label}: ${r.message}`, 'warn', r.detail);
        S.unsettled[v.name] = { text: `${label}: ${r.message}`, detail: r.detail };
      }
      else if (!r.accepted) notice(`${label}: ${t('notWritten', r.message.replace(/\.?$/, '.'), now)}`, 'error', r.detail);
      else if (r.outcome === 'written') notice(`${label}: ${t('written', now)}`, 'ok', r.detail);
      else notice(`${label}: ${r.message}`, 'info', r.detail);
      close();
      return r;
    },
  });
  cell.replaceChildren(editor);
  editor.querySelector('input, select')?.focus();
}

// ---- methods ----------------------------------------------------------------------------------

const dlg = () => $('method-dialog');

async function runMethod(name, label) {
  openRunDialog({ id: null, method: name, label: label || name });
  try {
    const r = await api('/api/methods/' + encodeURIComponent(name), { method: 'POST', body: {} });
    if (S.run && S.run.id === null) S.run.id = r.run;  // a dialog event may have told it first
  } catch (e) {
    endRunDialog(false, e.message);
  }
}

function openRunDialog(run) {
  S.run = { ...run, dialog: null, done: false, cancelled: false };
  setText($('method-title'), run.label);
  setDialogBody(t('running'));
  $('method-ok').classList.add('hidden');
  $('method-cancel').classList.remove('hidden');
  $('method-cancel').textContent = t('cancel');
  $('method-transcript').classList.add('hidden');
  if (!dlg().open) dlg().showModal();
}

function setDialogBody(text) {
  setText($('method-text'), text);
  setDialogDetail('');
  $('method-input').replaceChildren();
  $('method-error').textContent = '';
  $('method-delay').classList.add('hidden');
}

// The technical side of what the dialog says (a command, a response code), behind a toggle.
function setDialogDetail(text) {
  setText($('method-detail-text'), text);
  $('method-details').classList.toggle('hidden', !text);
  $('method-details').open = false;
}

function splitOptions(o) {
  if (Array.isArray(o)) return o;
  if (typeof o === 'string' && o.length) return o.split(';');
  return [];
}

function showDialog(d) {
  if (!S.run || S.run.done || (S.run.id !== null && S.run.id !== d.run)) openRunDialog({ id: d.run, method: d.method || '', label: d.method || 'Method' });
  if (S.run.id === null) S.run.id = d.run;
  S.run.dialog = d;
  clearInterval(S.run.timer);
  const op = d.op || '';
  // A response status in the device's own words; the command and code are the detail.
  setDialogBody(op === 'DisplayResponseStatus' ? (d.text ? t('deviceAnswered', d.text) : t('deviceAnsweredCode')) : d.text || '');
  if (op === 'DisplayResponseStatus') setDialogDetail(t('commandAnswered', d.command, d.responseCode));
  dlg().dataset.op = op;
  const ok = $('method-ok');
  ok.classList.remove('hidden');
  ok.textContent = t('ok');
  const box = $('method-input');
  if (op === 'SelectFromList') {
    const opts = splitOptions(d.options);
    box.append(el('fieldset', { class: 'choices' }, el('legend', { class: 'sr-only', text: 'Choose one' }),
      ...opts.map((o, i) => el('label', { class: 'choice' },
        el('input', { type: 'radio', name: 'choice', value: String(i), required: true, checked: i === 0 }), ' ', o))));
  } else if (op === 'GetDevVarValue') {
    // The field under the variable's own label and unit, as its menu shows it.
    const cur = d.current === null || d.current === undefined ? '' : String(d.current);
    const caption = el('span', { class: 'field-label', text: t('value') });
    const unit = el('span', { class: 'unit' });
    box.append(el('label', { class: 'field' }, caption,
      el('span', { class: 'field-row' }, el('input', { type: 'text', name: 'value', value: cur, required: true, inputmode: 'decimal' }), unit)));
    if (d.variable) {
      api('/api/variable/' + encodeURIComponent(d.variable)).then((v) => {
        setText(caption, v.label || t('value'));
        setText(unit, v.unit || '');
      }).catch(() => {});
    }
  } else if (op === 'DelayFor') {
    const secs = Math.max(0, Number(d.seconds) || 0);
    const bar = $('method-delay');
    bar.classList.remove('hidden');
    bar.max = Math.max(secs, 1);
    bar.value = 0;
    ok.classList.add('hidden');
    // The server goes on by itself when the time is up; Cancel aborts before.
    const start = Date.now();
    S.run.timer = setInterval(() => {
      const t = (Date.now() - start) / 1000;
      bar.value = Math.min(t, bar.max);
      if (t >= secs) clearInterval(S.run.timer);
    }, 100);
  }
  box.querySelector('input')?.focus();
}

async function answer(body) {
  const run = S.run;
  if (!run || run.id === null) return;
  const d = run.dialog;
  run.dialog = null;
  clearInterval(run.timer);
  if (d) body.id = d.id;
  body.lang = S.lang;  // a number typed with a decimal comma in the languages that write one
  setDialogBody(t('running'));
  $('method-ok').classList.add('hidden');
  try {
    await api(`/api/runs/${encodeURIComponent(run.id)}/answer`, { method: 'POST', body });
  } catch (e) {
    if (run.done) return;
    // A refused answer (a number the method cannot take): the same question again, with the reason.
    if (e.status === 400 && d && !run.dialog) showDialog(d);
    $('method-error').textContent = e.message;
  }
}

function submitDialog() {
  const run = S.run;
  if (!run) return;
  if (run.done) return dlg().close();
  const d = run.dialog;
  if (!d) return;
  if (d.op === 'SelectFromList') {
    const c = dlg().querySelector('input[name=choice]:checked');
    if (!c) return ($('method-error').textContent = t('chooseOne'));
    return answer({ kind: 'choice', choice: Number(c.value) });
  }
  if (d.op === 'GetDevVarValue') {
    const input = dlg().querySelector('input[name=value]');
    if (!input.value.trim()) return ($('method-error').textContent = t('enterValue'));
    return answer({ kind: 'value', value: input.value.trim() });
  }
  return answer({ kind: 'ok' });
}

function cancelDialog() {
  const run = S.run;
  if (!run || run.done) return dlg().close();
  run.cancelled = true;
  answer({ kind: 'abort' });
}

function endRun(ev) {
  if (!S.run || (S.run.id !== null && S.run.id !== ev.run)) return;
  endRunDialog(ev.ok, ev.message, ev.reason);
}

// The end in the user's words: ended, cancelled (by the user; the abort methods put the device
// back), or what went wrong.
function endRunDialog(ok, message, reason) {
  const run = S.run;
  if (!run) return;
  run.done = true;
  clearInterval(run.timer);
  const label = plain(run.label || run.method);
  setDialogBody(run.cancelled ? t('methodCancelled', label) : ok ? t('methodEnded', label) : t('methodFailed', label, reason || message || ''));
  setDialogDetail(message && message !== reason ? message : '');
  dlg().dataset.op = 'end';
  dlg().classList.toggle('failed', !ok);
  $('method-ok').classList.remove('hidden');
  $('method-ok').textContent = t('close');
  $('method-cancel').classList.add('hidden');
  $('method-transcript').classList.toggle('hidden', run.id === null);
  if (!dlg().open) dlg().showModal();
  reloadMenu();
  loadHeader();
}

async function showTranscript() {
  if (!S.run || S.run.id === null) return;
  try {
    const r = await api('/api/runs/' + encodeURIComponent(S.run.id));
    setText($('transcript-title'), `${t('transcript')}: ${plain(S.run.label || r.method)}`);
    // The variables a run set, under their labels and units.
    const names = [...new Set(((r.transcript && r.transcript.events) || []).filter((e) => e.name && e.value !== undefined).map((e) => e.name))];
    const vars = {};
    await Promise.all(names.map((n) => api('/api/variable/' + encodeURIComponent(n)).then((v) => { vars[n] = v; }).catch(() => {})));
    $('transcript-steps').replaceChildren(...transcriptSteps(r.transcript, vars, r.commands).map((s) => el('li', { class: 'step step-' + s.kind, text: s.text, title: s.title })));
    $('transcript-text').textContent = JSON.stringify(r.transcript, null, 2);
    $('transcript-dialog').querySelector('details').open = false;
    $('transcript-dialog').showModal();
  } catch (e) {
    $('method-error').textContent = e.message;
  }
}

function tagged(v) {
  if (v === null || typeof v !== 'object') return String(v ?? '');
  const x = Object.values(v)[0];
  return typeof x === 'number' && !Number.isInteger(x) ? String(Number(x.toPrecision(7))) : String(x ?? '');
}

// A run's events as steps a person reads: what was asked and answered, commands, values set.
function transcriptSteps(tr, vars = {}, commands = {}) {
  const out = [];
  for (const e of (tr && tr.events) || []) {
    const op = e.op || '';
    const text = plain(e.shown || e.prompt || '');
    const name = (m) => (S.run && m === S.run.method ? plain(S.run.label) : m);
    if (op === 'begin') out.push({ kind: 'begin', text: t('stepBegin', name(e.method)) });
    else if (op === 'end') out.push({ kind: 'end', text: t('stepEnd', name(e.method)) });
    else if (op === 'SelectFromList') {
      const opts = String(e.options || '').split(';');
      const a = typeof e.answer === 'number' ? opts[e.answer] ?? e.answer : e.answer;
      out.push({ kind: 'dialog', text: `${text} \u2192 ${plain(String(a ?? ''))}` });
    } else if (op === 'GetDevVarValue') out.push({ kind: 'dialog', text: `${text} \u2192 ${e.answer ?? ''}` });
    else if (op === 'Acknowledgement' || op === 'DelayFor' || op === 'DisplayResponseStatus') out.push({ kind: 'dialog', text });
    else if (op === 'ProcessAbort') out.push({ kind: 'abort', text: t('stepAbort') });
    else if (op === 'Send' || op === 'SendCommand') {
      // What the command carried, by the values' labels; its number only as the step's tooltip.
      const c = (commands || {})[String(e.command)];
      const values = c && c.values && c.values.length ? c.values.map(plain).join(', ') : '';
      let line = !values ? t('stepSend', e.command) : c.writes ? t('stepWrote', values) : t('stepReadFrom', values);
      if (e.response_code) {
        const answer = c && c.answers && c.answers[String(e.response_code)];
        line += ' \u2014 ' + t('stepAnswered', plain(answer) || String(e.response_code));
      }
      out.push({ kind: 'send', text: line, title: t('stepSend', e.command) });
    }
    else if (e.name && e.value !== undefined) {
      const v = vars[e.name];
      out.push({ kind: 'assign', text: t('stepAssign', plain((v && v.label) || e.name), [tagged(e.value), v && v.unit].filter(Boolean).join(' ')) });
    }
  }
  return out;
}

// Every method of the description, as the shell's `methods` lists them: the list is the way to run
// one, the field narrows it. Only when the server gives no list does the field take a name to run.
async function showMethods() {
  const list = $('methods-list');
  const name = $('methods-name');
  $('methods-error').textContent = '';
  name.value = '';
  list.replaceChildren();
  $('methods-dialog').showModal();
  name.focus();
  let ms = null;
  try {
    ms = await api('/api/methods');
  } catch (e) {
    ms = null;
  }
  S.methods = ms;
  $('methods-run').classList.toggle('hidden', !!ms);
  $('methods-name-label').textContent = ms ? t('find') : 'Method name';
  name.placeholder = ms ? 'Label or name' : 'loop_test';
  if (!ms) return ($('methods-error').textContent = 'The server lists no methods: name one to run.');
  list.replaceChildren(...ms.map((m) => el('li', { 'data-find': `${m.label || ''} ${m.name}`.toLowerCase() }, el('button', {
    type: 'button', class: 'method-item', 'data-method': m.name, title: m.name,
    onclick: () => { $('methods-dialog').close(); runMethod(m.name, m.label || m.name); },
  }, el('span', { class: 'method-label', text: m.label || m.name }), el('span', { class: 'method-name', text: m.name })))));
  filterMethods();
}

function filterMethods() {
  const words = $('methods-name').value.trim().toLowerCase().split(/\s+/).filter(Boolean);
  let shown = 0;
  for (const li of $('methods-list').children) {
    const hit = words.every((w) => li.dataset.find.includes(w));
    li.classList.toggle('hidden', !hit);
    shown += hit;
  }
  $('methods-error').textContent = S.methods && !shown ? t('noMethodMatches') : '';
}

// Enter in the field: the one method left (or the one named exactly); without a list, the name typed.
function submitMethods() {
  const typed = $('methods-name').value.trim();
  if (!S.methods) {
    if (!typed) return ($('methods-error').textContent = 'Name a method.');
    $('methods-dialog').close();
    return runMethod(typed, typed);
  }
  const left = [...$('methods-list').querySelectorAll('li:not(.hidden) button')];
  const pick = left.find((b) => b.dataset.method === typed) || (left.length === 1 ? left[0] : null);
  if (pick) return pick.click();
  $('methods-error').textContent = left.length ? 'Choose one of the methods listed.' : 'No method matches.';
}

// ---- views: trend and print -------------------------------------------------------------------

function showView(name) {
  if (S.view === 'trend' && name !== 'trend' && S.trend) S.trend.stop();
  S.view = name;
  for (const v of ['menu', 'trend', 'print', 'status']) $(v + '-view').classList.toggle('hidden', v !== name);
  document.body.dataset.view = name;
}

async function showTrend() {
  showView('trend');
  if (!S.trend) S.trend = new Trend($('trend-chart'), $('trend-latest'), $('trend-info'));
  try {
    const tr = await api('/api/trend');
    setText($('trend-title'), tr.label || t('observe'));
    await S.trend.start(tr, Number($('trend-window').value));
  } catch (e) {
    $('trend-info').textContent = e.message;
  }
}

// For a commissioning file: who the device is first (tag, model, maker, device id, revisions, the
// date and who printed), then every value, invalid ones marked.
async function showPrint() {
  showView('print');
  $('print-identity').replaceChildren();
  $('print-body').replaceChildren(el('tr', {}, el('td', { colspan: 4, class: 'muted', text: t('running') })));
  try {
    const [p, h] = await Promise.all([api('/api/print'), api('/api/header')]);
    S.identity = h.identity || S.identity;
    setText($('print-title'), p.label || t('print'));
    const id = S.identity || {};
    const d = (S.state && S.state.device) || {};
    const labels = id.labels || {};
    const rows = [
      [labels.tag || 'Tag', id.tag ?? d.tag],
      [labels.device_type || 'Model', id.model],
      [labels.manufacturer_id || 'Manufacturer', id.maker],
      [labels.device_id || t('deviceId'), id.deviceId],
      ...(id.revisions || []).map((r) => [r.label || r.name, r.value]),
      [t('connection'), S.state && S.state.mode === 'offline' ? $('connection').textContent : d.describe],
      ['', p.user ? t('printedBy', new Date().toLocaleString(locale()), p.user) : t('printedOn', new Date().toLocaleString(locale()))],
    ];
    $('print-identity').replaceChildren(...rows.filter((r) => r[1] !== undefined && r[1] !== null && r[1] !== '')
      .flatMap(([k, v]) => [el('dt', { text: k }), el('dd', { text: String(v) })]));
    $('print-body').replaceChildren(...(p.tree || []).map((r) => el('tr', { class: 'print-' + r.kind + (r.invalid ? ' invalid' : '') },
      el('th', { scope: 'row', class: 'label depth-' + Math.min(r.depth, 6) }, r.label || r.name),
      el('td', { class: 'value' + (isNumber(r.shown) ? ' num' : ''), text: r.kind === 'variable' ? (r.notRead ? t('notRead') : r.shown ?? r.value ?? '') : '' }),
      el('td', { class: 'unit', text: r.unit || '' }),
      el('td', {}, r.invalid ? el('span', { class: 'mark mark-invalid', text: t('invalid') }) : null))));
  } catch (e) {
    $('print-body').replaceChildren(el('tr', {}, el('td', { colspan: 4, text: e.message })));
  }
}

// The host's own status display: what the device reports now, most serious first, with when each
// condition was first seen.
async function showStatus() {
  showView('status');
  clearNotice();
  try {
    renderStatus(await api('/api/status'));
  } catch (e) {
    $('status-summary').textContent = e.message;
  }
}

function renderStatus(st) {
  const summary = $('status-summary');
  const groups = st.groups || [];
  summary.className = 'status-summary ' + (!st.read ? 'status-unread' : st.ok ? 'status-ok' : 'status-' + groups[0].severity);
  summary.textContent = !st.read ? t('statusUnread') : groups.length ? '' : t('noConditions');
  if (st.read && groups.length) summary.textContent = st.ok ? t('deviceOk') : t('conditions', groups.reduce((n, g) => n + (g.severity === 'info' ? 0 : g.conditions.length), 0));
  const when = (ms) => new Date(ms).toLocaleString(locale());
  $('status-groups').replaceChildren(...groups.map((g) => el('section', { class: 'status-group severity-' + g.severity, 'data-severity': g.severity },
    el('h3', { text: t(g.severity) }),
    el('ul', {}, ...g.conditions.map((c) => el('li', { 'data-variable': c.variable, 'data-bit': c.bit },
      el('span', { class: 'condition', text: c.text || `bit ${c.bit}` }),
      el('span', { class: 'condition-byte', text: c.byte }),
      c.since ? el('span', { class: 'since', text: t('firstSeen', when(c.since)) }) : null))))));
  $('status-bytes').replaceChildren(...(st.bytes || []).map((b) => el('tr', { 'data-var': b.name },
    el('th', { scope: 'row', class: 'label', text: b.label || b.name }),
    el('td', { class: 'value num', text: b.read ? '0x' + Number(b.value).toString(16).toUpperCase().padStart(2, '0') : t('notRead') }),
    el('td', { class: 'muted', text: b.read && b.value ? (st.groups || []).flatMap((g) => g.conditions).filter((c) => c.variable === b.name).map((c) => plain(c.text)).join('; ') : '' }))));
}

// ---- the offline configuration against the device ---------------------------------------------

// Offline with a store: compare with the device and write to it; without a device to reach the
// buttons stay, unusable, and say why.
function renderOfflineTools(st) {
  const offline = st.mode === 'offline';
  $('offline-bar').classList.toggle('hidden', !offline);
  setText($('offline-label'), offline ? $('connection').textContent : '');
  const shown = offline && !!st.store;
  const why = st.deviceReach === 'no-device' ? t('noDeviceOffline') : '';
  for (const id of ['offline-compare', 'offline-restore']) {
    const b = $(id);
    b.classList.toggle('hidden', !shown);
    b.disabled = !!why;
    b.title = why;
  }
  setText($('offline-reach'), why);
  $('offline-reach').classList.toggle('hidden', !shown || !why);
}

// ---- the as-found / as-left report ------------------------------------------------------------

async function openReport() {
  $('report-error').textContent = '';
  const snaps = await api('/api/snapshots').catch((e) => { notice(t('report') + ' ' + e.message, 'error'); return null; });
  if (!snaps) return;
  S.snapshots = snaps;
  const option = (s) => el('option', { value: s.id, text: `#${s.id} ${s.time} (${s.source})` });
  $('report-found').replaceChildren(...snaps.map(option));
  $('report-left').replaceChildren(...snaps.map(option));
  // The newest as left; as found, the one before it of the same device.
  const byTime = [...snaps].sort((a, b) => b.id - a.id);
  const left = byTime[0];
  const found = left && (byTime.find((s) => s.id !== left.id && s.device === left.device) || left);
  if (left) $('report-left').value = String(left.id);
  if (found) $('report-found').value = String(found.id);
  $('report-get').disabled = !snaps.length;
  $('report-dialog').showModal();
}

async function saveReport() {
  const found = $('report-found').value, left = $('report-left').value;
  $('report-error').textContent = '';
  $('report-get').disabled = true;
  try {
    const r = await api(`/api/report?found=${encodeURIComponent(found)}&left=${encodeURIComponent(left)}`);
    // Saved as a file: the report is a page of its own, to open, print and sign.
    const url = URL.createObjectURL(new Blob([r.html], { type: 'text/html' }));
    const a = el('a', { href: url, download: r.filename });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    $('report-dialog').close();
    notice(t('reportSaved', r.filename, r.changed, r.writes), 'ok');
  } catch (e) {
    $('report-error').textContent = e.message;
  } finally {
    $('report-get').disabled = false;
  }
}

S.device = { busy: false, plan: null, next: null };

function openDeviceDialog(title) {
  setText($('device-title'), title);
  setText($('device-text'), '');
  $('device-notes').replaceChildren();
  $('device-body').replaceChildren();
  $('device-error').textContent = '';
  $('device-force-box').classList.add('hidden');
  $('device-force').checked = false;
  $('device-details').classList.add('hidden');
  $('device-details').open = false;
  deviceGo(null);
  const d = $('device-dialog');
  d.dataset.stage = 'busy';
  if (!d.open) d.showModal();
}

// The dialog's main button: its text and what it does; none with a null `text`.
function deviceGo(text, next) {
  const b = $('device-go');
  b.classList.toggle('hidden', !text);
  b.disabled = false;
  b.textContent = text || '';
  S.device.next = next || null;
}

function deviceBusy(busy, text) {
  S.device.busy = busy;
  $('device-close').disabled = busy;
  $('device-progress-box').classList.toggle('hidden', !busy);
  if (busy) {
    setText($('device-progress-text'), text || '');
    $('device-progress').removeAttribute('value');  // indeterminate until the first progress event
  }
}

function renderDeviceProgress(p) {
  if (!S.device.busy) return;
  setText($('device-progress-text'), t(p.step === 'write' ? 'writingN' : 'readingN', p.done, p.total));
  $('device-progress').max = Math.max(1, p.total);
  $('device-progress').value = p.done;
}

function deviceFailed(e) {
  deviceBusy(false);
  $('device-dialog').dataset.stage = 'failed';
  $('device-error').textContent = e.message;
  if (e.data && e.data.detail) {
    setText($('device-detail-text'), e.data.detail);
    $('device-details').classList.remove('hidden');
  }
}

function closeDeviceDialog() {
  if (S.device.busy) return;
  $('device-dialog').close();
  reloadMenu();
}

// The store and the plan write an enumerated value as its code and text, "7 (t/h)": the page shows
// the text, as everywhere else.
function asShown(v) {
  const m = /^-?\d+ \((.+)\)$/.exec(v || '');
  return m ? m[1] : v;
}

function valueTable(head, rows) {
  return el('table', {}, el('thead', {}, el('tr', {}, ...head.map((h) => el('th', { scope: 'col', text: h })))),
    el('tbody', {}, ...rows));
}

async function compareWithDevice() {
  openDeviceDialog(t('compareTitle'));
  deviceBusy(true, t('readingDevice'));
  try {
    const r = await api('/api/offline/compare', { method: 'POST', body: {} });
    deviceBusy(false);
    const diffs = r.differences || [];
    $('device-dialog').dataset.stage = 'compared';
    setText($('device-text'), diffs.length ? t('compareDiffer', diffs.length) : t('compareSame', r.compared));
    if (diffs.length) {
      $('device-body').replaceChildren(valueTable([t('parameter'), t('offlineValue'), t('deviceValueCol')], diffs.map((d) => el('tr', { 'data-var': d.name, title: d.menu || '' },
        el('td', { text: d.label || d.name }), el('td', { class: 'offline-value', text: asShown(d.a) }), el('td', { class: 'device-value', text: asShown(d.b) })))));
      deviceGo(t('writeDevice'), () => planRestore());
    }
  } catch (e) {
    deviceFailed(e);
  }
}

// The plan as the server makes it (the same as ddhost restore prints), shown for confirmation.
async function planRestore(note) {
  openDeviceDialog(t('writeTitle'));
  deviceBusy(true, t('readingDevice'));
  try {
    showPlan(await api('/api/offline/plan', { method: 'POST', body: {} }), note);
  } catch (e) {
    deviceFailed(e);
  }
}

function showPlan(p, note) {
  openDeviceDialog(t('writeTitle'));
  deviceBusy(false);
  S.device.plan = p;
  const d = $('device-dialog');
  d.dataset.stage = 'plan';
  d.dataset.plan = p.id;
  setText($('device-text'), [note, p.count ? t('planSummary', p.count, p.writes.length, p.agreeing) : t('planNothing', p.agreeing)].filter(Boolean).join(' '));
  $('device-notes').replaceChildren(...(p.notes || []).map((n) => el('li', { text: n })));
  const kinds = [t('kindUnit'), t('kindMode'), t('kindValue')];
  const rows = [];
  (p.writes || []).forEach((w, i) => w.items.forEach((it, j) => rows.push(el('tr', { 'data-var': it.name, title: w.command },
    el('td', { class: 'step', text: j === 0 ? String(i + 1) : '' }),
    el('td', { text: it.label || it.name }),
    el('td', { class: 'now', text: asShown(it.now) }),
    el('td', { class: 'wanted', text: asShown(it.wanted) }),
    el('td', { class: 'kind', text: j === 0 ? kinds[w.rank] || '' : '' })))));
  if (rows.length) $('device-body').replaceChildren(valueTable(['', t('parameter'), t('nowInDevice'), t('willBe'), ''], rows));
  setText($('device-detail-text'), `${p.device}\n${p.title}\n${p.text}`);
  $('device-details').classList.remove('hidden');
  if (!p.count) return;
  deviceGo(t('writeN', p.count), executeRestore);
  // Another device revision: written only when confirmed a second time.
  if (p.otherRevision) {
    setText($('device-force-text'), t('forceRevision', p.otherRevision));
    $('device-force-box').classList.remove('hidden');
    $('device-go').disabled = true;
  }
}

async function executeRestore() {
  const p = S.device.plan;
  if (!p) return;
  const force = !!p.otherRevision && $('device-force').checked;
  if (p.otherRevision && !force) return;
  deviceGo(null);
  $('device-force-box').classList.add('hidden');
  $('device-dialog').dataset.stage = 'writing';
  deviceBusy(true, t('writingDevice'));
  try {
    showOutcomes(await api('/api/offline/restore', { method: 'POST', body: { plan: p.id, force } }));
  } catch (e) {
    // The device or the configuration moved on: the plan as it is now, to confirm again.
    if (e.status === 409 && e.data && e.data.plan) return showPlan(e.data.plan, e.data.stale ? t('planChanged') : '');
    if (e.data && Array.isArray(e.data.outcomes)) return showOutcomes(e.data, e.message);
    deviceFailed(e);
  }
}

// Each variable's outcome: a success only when the device confirmed it.
function showOutcomes(r, error) {
  deviceBusy(false);
  const d = $('device-dialog');
  d.dataset.stage = 'done';
  const list = r.outcomes || [];
  setText($('device-text'), error ? t('restoreStopped', r.written || 0) : r.ok ? t('restoreOk', r.written) : t('restoreNotAll', r.written, r.failed, (r.differences || []).length));
  const mark = (o) => (o.ok ? 'ok' : o.status === 'unknown' ? 'unknown' : 'bad');
  const said = (o) => {
    const label = o.label || o.name;
    if (o.status === 'written') return t('outWritten', label, o.value);
    if (o.status === 'confirmed') return t('outConfirmed', label, o.value);
    if (o.status === 'mismatch') return t('outMismatch', label, o.value || '\u2013');
    if (o.status === 'unknown') return t('outUnknown', label);
    return t('outNotWritten', label, o.reason || o.outcome);
  };
  const items = list.map((o) => el('li', { class: 'outcome-' + mark(o), 'data-var': o.name, 'data-status': o.status },
    said(o), el('span', { class: 'detail', text: o.line + (o.command ? ' \u00b7 ' + o.command : '') })));
  const body = [el('ul', { class: 'outcomes' }, ...items)];
  if ((r.differences || []).length) {
    body.push(el('p', { text: t('stillDiffer') }), valueTable([t('parameter'), t('offlineValue'), t('deviceValueCol')],
      r.differences.map((x) => el('tr', { 'data-var': x.name }, el('td', { text: x.label || x.name }), el('td', { text: x.a }), el('td', { text: x.b })))));
  }
  $('device-body').replaceChildren(...body);
  $('device-details').open = false;  // the plan that ran stays at hand, folded
  if (error) $('device-error').textContent = error;
  $('device-notes').replaceChildren();
}

// ---- notices, connection, events --------------------------------------------------------------

// A notice in the user's words; its technical detail (a command, a code) behind a toggle.
function notice(text, kind, detail) {
  const n = $('notice');
  // News about the device waits while a verdict on something the user did is shown: it must not
  // take the verdict's place before it could be read.
  if (kind === 'info' && !n.classList.contains('hidden') && n.textContent && !n.classList.contains('notice-info')) {
    (n.waiting ||= []).push([text, kind, detail]);
    return;
  }
  setText(n, text);
  if (detail) n.append(el('details', {}, el('summary', { text: t('details') }), el('span', { class: 'notice-detail', text: detail })));
  n.className = 'notice notice-' + kind;
  clearTimeout(n.timer);
  if (kind !== 'error') n.timer = setTimeout(() => {
    n.classList.add('hidden');
    const next = n.waiting && n.waiting.shift();
    if (next) notice(...next);
  }, 8000);
}

// A lost reply's warning with the read-back that settles it, in whichever order the two came.
function settledNotice(warned, settled) {
  notice(`${warned.text} ${settled.message}`, settled.confirmed ? 'ok' : 'warn', [warned.detail, settled.detail].filter(Boolean).join('; '));
}

// A notice belongs to what it was about: the next menu or view starts without it.
function clearNotice() {
  const n = $('notice');
  clearTimeout(n.timer);
  n.waiting = [];
  n.className = 'notice hidden';
  n.textContent = '';
}

function banner(text) {
  const b = $('banner');
  b.textContent = text || '';
  b.classList.toggle('hidden', !text);
}

function unauthorised() {
  document.body.classList.add('disconnected');
  banner(t('notAuthorised'));
}

async function loadAll() {
  try {
    const st = await api('/api/state');
    S.state = null;  // render anew: the tree and the open menu too
    const open = S.crumbs.slice();
    renderState(st);
    if (open.length > 1) openMenu(open[open.length - 1].name, open.slice(0, -1));
    loadHeader();
    if (S.view === 'trend') showTrend();
    if (S.view === 'print') showPrint();
    if (S.view === 'status') showStatus();
    banner('');
  } catch (e) {
    if (e.status === 401) unauthorised();
    else banner(t('serverNoAnswer', e.message));
  }
}

// The event stream, read with fetch so that it carries the token as every other call does. It ends
// when the server goes or drops a tab that fell behind: the page then connects again and reloads.
function connectEvents() {
  if (S.events) S.events.abort();
  const stream = new AbortController();
  S.events = stream;
  const handlers = {};
  const on = (name, fn) => { handlers[name] = fn; };
  const opened = () => {
    $('connection').dataset.stream = 'open';
    if (S.eventsFailed) {
      // The server came back (perhaps restarted) or dropped this tab: everything anew.
      S.eventsFailed = false;
      loadAll();
    }
  };
  const lost = () => {
    if (S.events !== stream) return;
    S.eventsFailed = true;
    $('connection').dataset.stream = 'lost';
    const c = $('connection');
    c.textContent = t('serverLost');
    c.className = 'conn conn-disconnected';
    document.body.classList.add('disconnected');
    setTimeout(() => { if (S.events === stream) connectEvents(); }, 3000);
  };
  const dispatch = (block) => {
    let name = 'message';
    const data = [];
    for (const line of block.split('\n')) {
      if (line.startsWith('event:')) name = line.slice(6).trim();
      else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
    }
    if (!data.length || !handlers[name]) return;
    let value;
    try { value = JSON.parse(data.join('\n')); } catch (e) { return; }
    handlers[name](value);
  };
  (async () => {
    let r;
    try {
      r = await fetch('/api/events?lang=' + encodeURIComponent(S.lang), {
        credentials: 'omit', cache: 'no-store', signal: stream.signal, headers: authorised({ Accept: 'text/event-stream' }),
      });
    } catch (e) {
      return lost();
    }
    if (r.status === 401) {
      S.events = null;
      return unauthorised();
    }
    if (!r.ok || !r.body) return lost();
    opened();
    const reader = r.body.pipeThrough(new TextDecoderStream()).getReader();
    let buf = '';
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buf += value;
        for (let end; (end = buf.indexOf('\n\n')) >= 0; buf = buf.slice(end + 2)) dispatch(buf.slice(0, end));
      }
    } catch (e) {
      // aborted, or the connection broke
    }
    lost();
  })();
  on('state', (st) => renderState(st));
  on('values', (v) => applyValues(v));
  // Only the open menus a changed value is on come named; an event without names reloads all.
  on('menus', (m) => {
    const names = m && Array.isArray(m.menus) ? m.menus : null;
    if (!names || (S.menu && names.includes(S.menu.name))) reloadMenu();
    if (!names || names.includes('menu_Header')) loadHeader();
    if (S.view === 'status') showStatus();
  });
  // Read again, changed or not: what the header shows is that fresh.
  on('cycle', (c) => {
    if (c && Array.isArray(c.menus) && c.menus.includes('menu_Header')) {
      S.valuesAt = Date.now();
      tickAge();
    }
  });
  on('progress', (p) => (p && p.task ? renderDeviceProgress(p) : renderUpload(p)));
  on('dialog', (d) => showDialog(d));
  on('run-end', (r) => endRun(r));
  on('trend', (p) => {
    if (S.trend) S.trend.add(p);
    S.valuesAt = Date.now();
  });
  on('error', (e) => { if (e && e.message) notice(e.message, 'error', e.detail); });
  on('notice', (e) => { if (e && e.message) notice(e.message, 'info'); });
  // The read-back that settles a write whose reply was lost.
  on('write-settled', (w) => {
    if (!w || !w.message) return;
    S.settled[w.variable] = w;
    // The verdict joins the warning it settles, so that the one is read with the other.
    const warned = S.unsettled[w.variable];
    delete S.unsettled[w.variable];
    if (warned) settledNotice(warned, w);
    else notice(w.message, w.confirmed ? 'ok' : 'warn', w.detail);
  });
}

// ---- wiring -----------------------------------------------------------------------------------

function wire() {
  $('lang').addEventListener('change', (e) => {
    S.lang = e.target.value;
    localStorage.setItem('ddhost.lang', S.lang);
    document.documentElement.lang = S.lang;
    setLanguage(S.lang);
    applyTexts();
    $('toolbar-entries').dataset.key = '';
    $('snapshot').dataset.loaded = '';
    api.lang = S.lang;
    connectEvents();
    loadAll();
  });
  $('reconnect').addEventListener('click', async () => {
    $('connection').textContent = t('connecting');
    try {
      await api('/api/connect', { method: 'POST', body: {} });
    } catch (e) {
      notice(t('reconnect') + ': ' + e.message, 'error');
    }
    if (S.eventsFailed) connectEvents();
    loadAll();
  });
  $('method-form').addEventListener('submit', (e) => {
    e.preventDefault();
    submitDialog();
  });
  $('method-cancel').addEventListener('click', cancelDialog);
  $('methods').addEventListener('click', showMethods);
  $('methods-close').addEventListener('click', () => $('methods-dialog').close());
  $('methods-form').addEventListener('submit', (e) => {
    e.preventDefault();
    submitMethods();
  });
  $('methods-name').addEventListener('input', () => { if (S.methods) filterMethods(); });
  dlg().addEventListener('cancel', (e) => {  // Escape
    e.preventDefault();
    cancelDialog();
  });
  dlg().addEventListener('close', () => dlg().classList.remove('failed'));
  $('method-transcript').addEventListener('click', showTranscript);
  $('trend-close').addEventListener('click', () => showView('menu'));
  $('print-close').addEventListener('click', () => showView('menu'));
  $('status-close').addEventListener('click', () => showView('menu'));
  $('status-read').addEventListener('click', showStatus);
  $('print-go').addEventListener('click', () => window.print());
  $('trend-window').addEventListener('change', (e) => S.trend && S.trend.setWindow(Number(e.target.value)));
  $('trend-pause').addEventListener('click', (e) => {
    if (!S.trend) return;
    const paused = S.trend.togglePause();
    e.target.setAttribute('aria-pressed', paused ? 'true' : 'false');
    e.target.textContent = paused ? t('resume') : t('pause');
    e.target.dataset.t = paused ? 'resume' : 'pause';
  });
  $('trend-csv').addEventListener('click', () => S.trend && S.trend.exportCsv());
  $('snapshot').addEventListener('change', async (e) => {
    if (!e.target.value) return;
    try {
      await api('/api/offline', { method: 'POST', body: { snapshot: Number(e.target.value) } });
      loadAll();
    } catch (err) {
      notice(err.message, 'error', err.data && err.data.detail);
    }
    e.target.value = '';
  });
  $('online').addEventListener('click', async () => {
    try { await api('/api/online', { method: 'POST', body: {} }); loadAll(); } catch (err) { notice(err.message, 'error', err.data && err.data.detail); }
  });
  $('offline-compare').addEventListener('click', compareWithDevice);
  $('report').addEventListener('click', openReport);
  $('report-get').addEventListener('click', saveReport);
  $('report-close').addEventListener('click', () => $('report-dialog').close());
  $('offline-restore').addEventListener('click', () => planRestore());
  $('device-close').addEventListener('click', closeDeviceDialog);
  $('device-go').addEventListener('click', () => S.device.next && S.device.next());
  $('device-force').addEventListener('change', () => { $('device-go').disabled = !$('device-force').checked; });
  $('device-dialog').addEventListener('cancel', (e) => { if (S.device.busy) e.preventDefault(); });
  $('offline-save').addEventListener('click', async () => {
    try {
      const r = await api('/api/offline/save', { method: 'POST', body: {} });
      notice(t('savedAs', r.snapshot), 'ok');
      $('snapshot').dataset.loaded = '';
    } catch (err) { notice(err.message, 'error', err.data && err.data.detail); }
  });
  for (const img of document.querySelectorAll('img.icon')) img.addEventListener('error', () => img.classList.add('hidden'));
  window.addEventListener('beforeunload', () => { if (S.trend) S.trend.stop(true); });
  setInterval(tickAge, 1000);
}

api.lang = S.lang;
api.onUnauthorised = unauthorised;
document.documentElement.lang = S.lang;
setLanguage(S.lang);
applyTexts();
wire();
connectEvents();
loadAll();
export { ApiError };
