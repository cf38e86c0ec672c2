// The edit field of one variable: it offers only what the variable accepts (the choices offered
// now, its bits, its limits and the step of its edit format, its width, a calendar date) and says
// what is wrong before anything is sent.
import { el } from './dom.js';
import { t } from './i18n.js';

const NUMERIC = new Set(['float', 'double', 'integer', 'unsigned', 'index', 'time', 'duration']);

// Decimals of an edit (or display) format such as "%8.4f" or "8.2f"; null when it gives none.
export function decimalsOf(format) {
  const m = /\.(\d+)\s*[a-zA-Z]*\s*$/.exec(format || '');
  return m ? Number(m[1]) : null;
}

function stripQuotes(s) {
  s = s === null || s === undefined ? '' : String(s);
  return s.length >= 2 && s.startsWith('"') && s.endsWith('"') ? s.slice(1, -1) : s;
}

function numberInput(v) {
  const isInt = v.type !== 'float' && v.type !== 'double';
  const dec = isInt ? 0 : decimalsOf(v.editFormat) ?? decimalsOf(v.displayFormat);
  const input = el('input', {
    type: 'number', name: 'value', inputmode: isInt ? 'numeric' : 'decimal',
    step: dec === null ? 'any' : dec === 0 ? '1' : (10 ** -dec).toFixed(dec),
    min: v.min ?? undefined, max: v.max ?? undefined,
  });
  input.value = typeof v.raw === 'number' ? String(v.raw) : '';
  const check = () => {
    const t = input.value.trim();
    if (input.validity.badInput) return 'Not a number.';
    if (t === '') return 'Enter a number.';
    const n = Number(t);
    if (v.min !== null && v.min !== undefined && n < v.min) return `The lowest value is ${v.min}.`;
    if (v.max !== null && v.max !== undefined && n > v.max) return `The highest value is ${v.max}.`;
    if (isInt && !Number.isInteger(n)) return 'A whole number is needed.';
    if (input.validity.stepMismatch) return `At most ${dec} decimals.`;
    return null;
  };
  return { control: input, check, text: () => input.value.trim() };
}

function enumInput(v) {
  const select = el('select', { name: 'value' });
  for (const e of v.enums || []) select.append(el('option', { value: String(e.code), text: e.text || String(e.code) }));
  if (typeof v.raw === 'number') select.value = String(v.raw);
  if (select.selectedIndex < 0 && select.options.length) select.selectedIndex = 0;
  return {
    control: select,
    check: () => (select.options.length ? null : 'No choice is offered now.'),
    text: () => select.value,
  };
}

function bitsInput(v) {
  const box = el('fieldset', { class: 'bits' }, el('legend', { class: 'sr-only', text: v.label || v.name }));
  for (const b of v.bits || []) {
    box.append(el('label', { class: 'bit' },
      el('input', { type: 'checkbox', name: 'bit', value: String(b.bit), checked: !!b.set }), ' ', b.text));
  }
  const text = () => {
    let n = 0;
    for (const c of box.querySelectorAll('input:checked')) n += Number(c.value);
    return String(n);
  };
  return { control: box, check: () => null, text };
}

function dateInput(v) {
  const input = el('input', { type: 'date', name: 'value', required: true });
  input.value = stripQuotes(v.raw ?? v.value);
  return {
    control: input,
    check: () => (input.value ? null : 'Enter a date.'),
    text: () => input.value,
  };
}

function textInput(v) {
  const input = el('input', { type: 'text', name: 'value', spellcheck: 'false', autocomplete: 'off' });
  if (v.size > 0) input.maxLength = v.size;
  input.value = stripQuotes(v.raw ?? v.value);
  const packed = v.type === 'packed' || v.type === 'packedascii';
  if (packed) input.classList.add('upper');
  const check = () => {
    const t = input.value;
    if (v.size > 0 && [...new TextEncoder().encode(t)].length > v.size) return `At most ${v.size} characters.`;
    if (packed) for (const ch of t.toUpperCase()) {
      const c = ch.codePointAt(0);
      if (c < 0x20 || c > 0x5f) return `'${ch}' cannot be sent in this text.`;
    }
    return null;
  };
  return { control: input, check, text: () => input.value };
}

function inputFor(v) {
  if (v.type === 'enum') return enumInput(v);
  if (v.type === 'bitenum') return bitsInput(v);
  if (v.type === 'date') return dateInput(v);
  if (NUMERIC.has(v.type)) return numberInput(v);
  return textInput(v);
}

// onSubmit(text) sends the value and resolves when the page may close the editor; a rejection
// with a status of 400 is the server's own check, shown like the page's.
export function buildEditor(v, { writeProtected, onSubmit, onCancel }) {
  const field = inputFor(v);
  const error = el('p', { class: 'edit-error', role: 'alert' });
  const ok = el('button', { type: 'submit', class: 'primary', text: t('write') });
  const cancel = el('button', { type: 'button', text: t('cancel') });
  const form = el('form', { class: 'editor', novalidate: true, 'data-var': v.name },
    el('div', { class: 'editor-row' }, field.control, v.unit ? el('span', { class: 'unit', text: v.unit }) : '', ok, cancel), error);
  if (writeProtected) form.append(el('p', { class: 'edit-warn', text: 'The device is write protected: it may refuse the value.' }));
  const fail = (msg) => {
    error.textContent = msg;
    form.classList.add('rejected');
    field.control.setAttribute('aria-invalid', 'true');
  };
  form.addEventListener('input', () => {
    error.textContent = '';
    form.classList.remove('rejected');
    field.control.removeAttribute('aria-invalid');
  });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const msg = field.check();
    if (msg) return fail(msg);
    ok.disabled = cancel.disabled = true;
    form.classList.add('busy');
    try {
      await onSubmit(field.text());
    } catch (err) {
      ok.disabled = cancel.disabled = false;
      form.classList.remove('busy');
      fail(err.message);
    }
  });
  cancel.addEventListener('click', onCancel);
  form.addEventListener('keydown', (e) => { if (e.key === 'Escape') onCancel(); });
  return form;
}
