// Building elements in code: the page has no inline markup to fill (its policy forbids inline
// scripts and styles). `on...` attributes become listeners; null children are left out.

// The description's texts mark a run of Latin letters inside a transliterated text with ".b." and
// ".e." (".b.AO1.e."): the page shows the letters, not the marks.
export function plain(text) {
  return typeof text === 'string' ? text.replace(/\.[be]\./g, '') : text;
}

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = plain(v);
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else if (k === 'dataset') Object.assign(node.dataset, v);
    else if (k === 'title' || k === 'aria-label') node.setAttribute(k, plain(String(v)));
    else node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) node.append(plain(c));
  return node;
}

// A text put into an existing element, marks removed.
export function setText(node, text) {
  node.textContent = plain(text ?? '');
}
