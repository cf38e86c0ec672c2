// The device manager page: header, toolbar, menu tree, entries with edits, method dialogs, trend
// and print views. Everything the page shows comes from the JSON API; changes arrive as events.
import { api, ApiError } from './api.js';
import { buildEditor } from './editor.js';
import { Trend } from './trend.js';
import { el } from './dom.js';

const $ = (id) => document.getElementById(id);

const S = {
  lang: localStorage.getItem('ddhost.lang') || 'en',
  state: null,
  crumbs: [],             // [{name, label}] from the root to the open menu
  menu: null,             // the open menu as the API gave it
  editing: null,          // name of the variable being edited
  menusDirty: false,      // a `menus` hint came while editing
  valuesAt: null,         // when the values shown were last known fresh (ms)
  headerAge: null,
  run: null,              // {id, method, label, dialog}
  methods: null,          // [{name, label}] as /api/methods lists them; null when it does not
  view: 'menu',
  expanded: new Set(),
  trend: null,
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
  const d = st.device || {};
  $('device-describe').textContent = d.describe || 'Device';
  document.title = (d.tag ? d.tag + ' - ' : '') + (d.describe || 'ddhost');
  $('device-tag').textContent = d.tag || '';
  const hex = (n, w) => (n === undefined || n === null ? '?' : Number(n).toString(16).toUpperCase().padStart(w, '0'));
  $('device-ids').textContent = `${d.manufacturer ?? '?'}-${d.deviceType ?? '?'}-${hex(d.deviceId, 6)}`;
  $('device-ids').title = 'Manufacturer - device type - device id';

  const conn = st.connection || 'disconnected';
  const c = $('connection');
  c.textContent = conn;
  c.className = 'conn conn-' + conn;
  document.body.classList.toggle('disconnected', conn !== 'connected' && st.mode !== 'offline');
  $('reconnect').classList.toggle('hidden', conn === 'connected' || st.mode === 'offline');
  $('mode').textContent = st.mode === 'offline' ? `Offline${st.snapshot != null ? ' (snapshot ' + st.snapshot + ')' : ''}` : 'Online';
  $('mode').className = 'mode mode-' + st.mode;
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
  }
}

function renderUpload(up) {
  const box = $('upload');
  if (!up || !up.total || up.done >= up.total) {
    box.classList.add('hidden');
    return;
  }
  box.classList.remove('hidden');
  $('upload-text').textContent = `Upload ${up.done} / ${up.total}`;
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
  return entries.filter((t) => !seen.has(t.menu) && seen.add(t.menu));
}

function renderToolbar(all) {
  const bar = $('toolbar-entries');
  const entries = toolbarEntries(all);
  const key = JSON.stringify(entries);
  if (bar.dataset.key === key) return;
  bar.dataset.key = key;
  bar.replaceChildren(...entries.map((t) => el('button', {
    type: 'button', class: 'tool', 'data-icon': t.icon, 'data-menu': t.menu, title: t.menu,
    onclick: () => toolAction(t),
  }, el('span', { class: 'tool-icon', 'aria-hidden': 'true', text: TOOL_ICONS[t.icon] || '\u25a3' }), el('span', { text: t.label }))));
}

function toolAction(t) {
  if (t.icon === 'upload') return startUpload();
  if (t.icon === 'print') return showPrint();
  if (t.icon === 'observe') return showTrend();
  showView('menu');
  openMenu(t.menu, [], t.label);
}

async function startUpload() {
  try {
    await api('/api/upload', { method: 'POST', body: {} });
    notice('Upload started.', 'info');
  } catch (e) {
    notice('Upload: ' + e.message, 'error');
  }
}

async function renderStore(st) {
  const sel = $('snapshot');
  const offline = st.mode === 'offline';
  $('online').classList.toggle('hidden', !offline);
  $('offline-save').classList.toggle('hidden', !offline);
  if (!st.store || offline) {
    sel.classList.add('hidden');
    return;
  }
  if (sel.dataset.loaded) return;
  sel.dataset.loaded = '1';
  try {
    const snaps = await api('/api/snapshots');
    if (!snaps.length) return;
    sel.replaceChildren(el('option', { value: '', text: 'Offline over a snapshot\u2026' }),
      ...snaps.map((s) => el('option', { value: s.id, text: `#${s.id} ${s.time} (${s.source}, ${s.values} values)` })));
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

function renderHeader(h) {
  const box = $('header-values');
  box.replaceChildren(...(h.entries || []).filter((e) => e.kind === 'variable').map((e) => el('div', {
    class: 'hv' + (e.invalid ? ' invalid' : '') + (e.stale ? ' stale' : ''), title: e.help || '', 'data-var': e.name,
  }, el('span', { class: 'hv-label', text: e.label }), el('span', { class: 'hv-value' },
    el('span', { class: 'value', text: e.value ?? '' }), ' ', el('span', { class: 'unit', text: e.unit || '' })))));
  const badges = $('status-badges');
  const items = [];
  if (S.state && S.state.writeProtected) items.push(el('span', { class: 'badge badge-protect', text: 'Write protected', title: 'The device refuses writes' }));
  for (const s of h.status || []) {
    const set = (s.bits || []).filter((b) => b.set);
    const cls = set.length ? 'badge-' + String(set[0].class || 'misc').toLowerCase().replace(/[^a-z0-9]+/g, '-') : 'badge-ok';
    const tip = (s.bits || []).map((b) => `${b.set ? '\u25cf' : '\u25cb'} ${b.text}${b.class ? ' (' + b.class + ')' : ''}`).join('\n');
    items.push(el('span', { class: 'badge ' + cls, title: tip, 'data-status': s.name },
      el('span', { class: 'badge-label', text: s.label || s.name }),
      el('span', { class: 'badge-count', text: set.length ? set.map((b) => b.text).join(', ') : 'OK' })));
  }
  badges.replaceChildren(...items);
  S.headerAge = typeof h.age === 'number' ? h.age : null;
  S.valuesAt = Date.now() - (S.headerAge || 0) * 1000;
  tickAge();
}

function tickAge() {
  if (S.valuesAt === null) return;
  const s = Math.max(0, Math.round((Date.now() - S.valuesAt) / 1000));
  $('age').textContent = `values ${s < 60 ? s + ' s' : Math.round(s / 60) + ' min'} old`;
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
  try {
    const m = await fetchMenu(name);
    S.crumbs = [...path, { name, label: m.label || label || name }];
    renderMenu(m);
  } catch (e) {
    if (e.status === 401) return unauthorised();
    notice(e.message, 'error');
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
  $('menu-title').textContent = m.label || m.name;
  $('crumbs').replaceChildren(...S.crumbs.map((c, i) => i === S.crumbs.length - 1
    ? el('span', { class: 'crumb current', text: c.label })
    : el('button', { type: 'button', class: 'crumb', text: c.label, onclick: () => openMenu(c.name, S.crumbs.slice(0, i)) })));
  $('entries-body').replaceChildren(...(m.entries || []).map(entryRow));
  markTreeSelection();
}

function marks(e) {
  const out = el('span', { class: 'marks' });
  if (e.readOnly) out.append(el('span', { class: 'mark mark-ro', title: 'Read only', text: 'read-only' }));
  if (e.invalid) out.append(el('span', { class: 'mark mark-invalid', title: 'The device says this value is not valid now', text: 'invalid' }));
  if (e.stale) out.append(el('span', { class: 'mark mark-stale', title: 'Not read since the connection was lost', text: 'stale' }));
  return out;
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
      el('td', {}, el('button', { type: 'button', class: 'run', text: 'Run\u2026', onclick: () => runMethod(e.name, e.label) })),
      el('td'), el('td'));
  }
  if (e.kind !== 'variable') return el('tr', { class: 'row-other' }, label, el('td', { colspan: 3, text: e.value ?? '' }));
  const value = el('span', { class: 'value', text: e.value ?? '' });
  const cell = el('td', { class: 'value-cell' });
  if (e.readOnly) cell.append(value);
  else cell.append(el('button', { type: 'button', class: 'edit', title: 'Edit ' + (e.label || e.name), onclick: () => startEdit(e, row) }, value));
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
      if (val && v.value !== undefined) val.textContent = v.value;
      const unit = node.querySelector('.unit');
      if (unit && v.unit !== undefined) unit.textContent = v.unit || '';
      node.classList.toggle('invalid', !!v.invalid);
      node.classList.remove('stale');
      if (node.tagName === 'TR') {
        const m = node.querySelector('.marks');
        if (m) {
          m.querySelector('.mark-invalid')?.remove();
          m.querySelector('.mark-stale')?.remove();
          if (v.invalid) m.append(el('span', { class: 'mark mark-invalid', text: 'invalid' }));
        }
      }
      node.classList.add('flash');
      setTimeout(() => node.classList.remove('flash'), 900);
    }
  }
  S.valuesAt = Date.now();
  tickAge();
}

// ---- edits ------------------------------------------------------------------------------------

async function startEdit(entry, row) {
  if (S.editing) return;
  let v;
  try {
    v = await api('/api/variable/' + encodeURIComponent(entry.name));
  } catch (e) {
    return notice(e.message, 'error');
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
      const r = await api('/api/variable/' + encodeURIComponent(v.name), { method: 'POST', body: { value: text } });
      if (r.accepted) notice(`${v.label || v.name} = ${r.value}${r.message ? ' \u2013 ' + r.message : ''}`, 'ok');
      else notice(`Not written: ${r.message}. The value stays ${r.value}.`, 'error');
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
  S.run = { ...run, dialog: null, done: false };
  $('method-title').textContent = run.label;
  setDialogBody('Running\u2026');
  $('method-ok').classList.add('hidden');
  $('method-cancel').classList.remove('hidden');
  $('method-cancel').textContent = 'Cancel';
  $('method-transcript').classList.add('hidden');
  if (!dlg().open) dlg().showModal();
}

function setDialogBody(text) {
  $('method-text').textContent = text;
  $('method-input').replaceChildren();
  $('method-error').textContent = '';
  $('method-delay').classList.add('hidden');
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
  setDialogBody(op === 'DisplayResponseStatus'
    ? `Command ${d.command} answered with response code ${d.responseCode}${d.text ? ': ' + d.text : ''}`
    : d.text || '');
  dlg().dataset.op = op;
  const ok = $('method-ok');
  ok.classList.remove('hidden');
  ok.textContent = 'OK';
  const box = $('method-input');
  if (op === 'SelectFromList') {
    const opts = splitOptions(d.options);
    box.append(el('fieldset', { class: 'choices' }, el('legend', { class: 'sr-only', text: 'Choose one' }),
      ...opts.map((o, i) => el('label', { class: 'choice' },
        el('input', { type: 'radio', name: 'choice', value: String(i), required: true, checked: i === 0 }), ' ', o))));
  } else if (op === 'GetDevVarValue') {
    const cur = d.current === null || d.current === undefined ? '' : String(d.current);
    box.append(el('label', { class: 'field' }, el('span', { text: d.variable || 'Value' }),
      el('input', { type: 'text', name: 'value', value: cur, required: true })));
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
  setDialogBody('Running\u2026');
  $('method-ok').classList.add('hidden');
  try {
    await api(`/api/runs/${encodeURIComponent(run.id)}/answer`, { method: 'POST', body });
  } catch (e) {
    if (!run.done) $('method-error').textContent = e.message;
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
    if (!c) return ($('method-error').textContent = 'Choose one of the entries.');
    return answer({ kind: 'choice', choice: Number(c.value) });
  }
  if (d.op === 'GetDevVarValue') {
    const input = dlg().querySelector('input[name=value]');
    if (!input.value.trim()) return ($('method-error').textContent = 'Enter a value.');
    return answer({ kind: 'value', value: input.value.trim() });
  }
  return answer({ kind: 'ok' });
}

function cancelDialog() {
  const run = S.run;
  if (!run || run.done) return dlg().close();
  answer({ kind: 'abort' });
}

function endRun(ev) {
  if (!S.run || (S.run.id !== null && S.run.id !== ev.run)) return;
  endRunDialog(ev.ok, ev.message);
}

function endRunDialog(ok, message) {
  const run = S.run;
  if (!run) return;
  run.done = true;
  clearInterval(run.timer);
  setDialogBody(message || (ok ? 'The method ended.' : 'The method was aborted.'));
  dlg().dataset.op = 'end';
  dlg().classList.toggle('failed', !ok);
  $('method-ok').classList.remove('hidden');
  $('method-ok').textContent = 'Close';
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
    $('transcript-title').textContent = `Transcript: ${r.method}${r.done ? (r.ok ? ' (ended)' : ' (aborted)') : ' (running)'}`;
    $('transcript-text').textContent = JSON.stringify(r.transcript, null, 2);
    $('transcript-dialog').showModal();
  } catch (e) {
    $('method-error').textContent = e.message;
  }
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
  $('methods-name-label').textContent = ms ? 'Find' : 'Method name';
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
  $('methods-error').textContent = S.methods && !shown ? 'No method matches.' : '';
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
  for (const v of ['menu', 'trend', 'print']) $(v + '-view').classList.toggle('hidden', v !== name);
  document.body.dataset.view = name;
}

async function showTrend() {
  showView('trend');
  if (!S.trend) S.trend = new Trend($('trend-chart'), $('trend-latest'), $('trend-info'));
  try {
    const t = await api('/api/trend');
    $('trend-title').textContent = t.label || 'Observe';
    await S.trend.start(t, Number($('trend-window').value));
  } catch (e) {
    $('trend-info').textContent = e.message;
  }
}

async function showPrint() {
  showView('print');
  $('print-body').replaceChildren(el('tr', {}, el('td', { colspan: 3, class: 'muted', text: 'Reading\u2026' })));
  try {
    const p = await api('/api/print');
    $('print-title').textContent = p.label || 'Print';
    const d = (S.state && S.state.device) || {};
    $('print-meta').textContent = `${d.describe || ''} ${d.tag ? '\u2013 ' + d.tag : ''} \u2013 ${new Date().toLocaleString()}`;
    $('print-body').replaceChildren(...(p.tree || []).map((r) => el('tr', { class: 'print-' + r.kind },
      el('th', { scope: 'row', class: 'label depth-' + Math.min(r.depth, 6) }, r.label || r.name),
      el('td', { class: 'value', text: r.value ?? '' }), el('td', { class: 'unit', text: r.unit || '' }))));
  } catch (e) {
    $('print-body').replaceChildren(el('tr', {}, el('td', { colspan: 3, text: e.message })));
  }
}

// ---- notices, connection, events --------------------------------------------------------------

function notice(text, kind) {
  const n = $('notice');
  n.textContent = text;
  n.className = 'notice notice-' + kind;
  clearTimeout(n.timer);
  if (kind !== 'error') n.timer = setTimeout(() => n.classList.add('hidden'), 8000);
}

function banner(text) {
  const b = $('banner');
  b.textContent = text || '';
  b.classList.toggle('hidden', !text);
}

function unauthorised() {
  document.body.classList.add('disconnected');
  banner('Not authorised: open the address that ddhost web printed.');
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
    banner('');
  } catch (e) {
    if (e.status === 401) unauthorised();
    else banner('The server does not answer: ' + e.message);
  }
}

function connectEvents() {
  if (S.events) S.events.close();
  const es = new EventSource('/api/events?lang=' + encodeURIComponent(S.lang));
  S.events = es;
  const on = (name, fn) => es.addEventListener(name, (m) => {
    let data = {};
    try { data = JSON.parse(m.data || '{}'); } catch (e) { return; }
    fn(data);
  });
  es.onopen = () => {
    $('connection').dataset.stream = 'open';
    if (S.eventsFailed) {
      // The server came back (perhaps restarted): everything anew.
      S.eventsFailed = false;
      loadAll();
    }
  };
  es.onerror = () => {
    S.eventsFailed = true;
    $('connection').dataset.stream = 'lost';
    const c = $('connection');
    c.textContent = 'server lost';
    c.className = 'conn conn-disconnected';
    document.body.classList.add('disconnected');
    if (es.readyState === EventSource.CLOSED) setTimeout(() => { if (S.events === es) connectEvents(); }, 3000);
  };
  on('state', (st) => renderState(st));
  on('values', (v) => applyValues(v));
  on('menus', () => { reloadMenu(); loadHeader(); });
  on('progress', (p) => renderUpload(p));
  on('dialog', (d) => showDialog(d));
  on('run-end', (r) => endRun(r));
  on('trend', (t) => {
    if (S.trend) S.trend.add(t);
    S.valuesAt = Date.now();
  });
  on('error', (e) => { if (e && e.message) notice(e.message, 'error'); });
}

// ---- wiring -----------------------------------------------------------------------------------

function wire() {
  $('lang').addEventListener('change', (e) => {
    S.lang = e.target.value;
    localStorage.setItem('ddhost.lang', S.lang);
    document.documentElement.lang = S.lang;
    api.lang = S.lang;
    connectEvents();
    loadAll();
  });
  $('reconnect').addEventListener('click', async () => {
    $('connection').textContent = 'connecting';
    try {
      await api('/api/connect', { method: 'POST', body: {} });
    } catch (e) {
      notice('Reconnect: ' + e.message, 'error');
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
  $('print-go').addEventListener('click', () => window.print());
  $('trend-window').addEventListener('change', (e) => S.trend && S.trend.setWindow(Number(e.target.value)));
  $('trend-pause').addEventListener('click', (e) => {
    if (!S.trend) return;
    const paused = S.trend.togglePause();
    e.target.setAttribute('aria-pressed', paused ? 'true' : 'false');
    e.target.textContent = paused ? 'Resume' : 'Pause';
  });
  $('trend-csv').addEventListener('click', () => S.trend && S.trend.exportCsv());
  $('snapshot').addEventListener('change', async (e) => {
    if (!e.target.value) return;
    try {
      await api('/api/offline', { method: 'POST', body: { snapshot: Number(e.target.value) } });
      loadAll();
    } catch (err) {
      notice(err.message, 'error');
    }
    e.target.value = '';
  });
  $('online').addEventListener('click', async () => {
    try { await api('/api/online', { method: 'POST', body: {} }); loadAll(); } catch (err) { notice(err.message, 'error'); }
  });
  $('offline-save').addEventListener('click', async () => {
    try {
      const r = await api('/api/offline/save', { method: 'POST', body: {} });
      notice(`Saved as snapshot ${r.snapshot}.`, 'ok');
      $('snapshot').dataset.loaded = '';
    } catch (err) { notice(err.message, 'error'); }
  });
  for (const img of document.querySelectorAll('img.icon')) img.addEventListener('error', () => img.classList.add('hidden'));
  window.addEventListener('beforeunload', () => { if (S.trend) S.trend.stop(true); });
  setInterval(tickAge, 1000);
}

api.lang = S.lang;
api.onUnauthorised = unauthorised;
document.documentElement.lang = S.lang;
wire();
connectEvents();
loadAll();
export { ApiError };
