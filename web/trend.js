// The Observe view: a live line chart of the trend values (Chart.js), one axis per unit, a time
// window, pause, and the points recorded as CSV.
import { api, authorised } from './api.js';
import { plain } from './dom.js';
import { decimalsOf } from './editor.js';
import { t } from './i18n.js';

const COLOURS = ['#2f6f9f', '#c2703d', '#4f8a5b', '#8a5fa8', '#b8485a', '#5f7f8f', '#a28a2f', '#3f9a9a'];
const KEEP_MS = 3600 * 1000;  // what the chart and the export hold at most

function clock(ms) {
  const d = new Date(ms);
  return d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

// A value in the variable's display format ("%.4f" gives four decimals).
const tr = t;

export function formatNumber(y, format) {
  const dec = decimalsOf(format);
  return dec === null ? String(Number(y.toPrecision(7))) : y.toFixed(dec);
}

export class Trend {
  constructor(canvas, latestBody, info) {
    this.canvas = canvas;
    this.latestBody = latestBody;
    this.info = info;
    this.chart = null;
    this.variables = [];
    this.points = [];        // [{t, values}] in arrival order
    this.windowSec = 300;
    this.paused = false;
    this.on = false;
    this.key = '';
  }

  async start(t, windowSec) {
    this.windowSec = windowSec;
    const key = (t.variables || []).map((v) => v.name + '|' + v.unit).join(',');
    if (key !== this.key) {
      this.key = key;
      this.variables = (t.variables || []).map((v) => ({ ...v, label: plain(v.label) }));
      this.points = [];
      this.build();
    }
    this.info.textContent = tr('readEvery', t.period) + (this.variables.length ? '' : ' \u2013 ' + tr('nothingToObserve'));
    await api('/api/trend', { method: 'POST', body: { on: true } });
    this.on = true;
    document.body.classList.add('trend-on');
  }

  stop(unloading = false) {
    if (!this.on) return;
    this.on = false;
    document.body.classList.remove('trend-on');
    if (unloading) {
      // The page goes: the request must outlive it.
      fetch('/api/trend', { method: 'POST', keepalive: true, credentials: 'omit',
        headers: authorised({ 'Content-Type': 'application/json' }), body: JSON.stringify({ on: false }) });
      return;
    }
    api('/api/trend', { method: 'POST', body: { on: false } }).catch(() => {});
  }

  build() {
    if (this.chart) this.chart.destroy();
    const units = [...new Set(this.variables.map((v) => v.unit || ''))];
    const scales = {
      x: {
        type: 'linear',
        ticks: { callback: (v) => clock(v), maxRotation: 0, autoSkipPadding: 24 },
        grid: { color: '#e6e9ee' },
      },
    };
    units.forEach((u, i) => {
      scales['y' + i] = {
        type: 'linear', position: i % 2 ? 'right' : 'left',
        title: { display: !!u, text: u },
        grid: { drawOnChartArea: i === 0, color: '#e6e9ee' },
      };
    });
    const datasets = this.variables.map((v, i) => ({
      label: v.unit ? `${v.label} [${v.unit}]` : v.label,
      data: [],
      yAxisID: 'y' + units.indexOf(v.unit || ''),
      borderColor: COLOURS[i % COLOURS.length],
      backgroundColor: COLOURS[i % COLOURS.length],
      borderWidth: 2,
      pointRadius: 0,
      tension: 0.2,
    }));
    if (!window.Chart) {
      this.info.textContent = 'The chart library did not load.';
      return;
    }
    this.chart = new window.Chart(this.canvas, {
      type: 'line',
      data: { datasets },
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        parsing: false,
        normalized: true,
        interaction: { mode: 'nearest', axis: 'x', intersect: false },
        plugins: {
          legend: { position: 'bottom' },
          tooltip: { callbacks: { title: (items) => (items.length ? clock(items[0].parsed.x) : '') } },
        },
        scales,
      },
    });
    this.renderLatest();
  }

  add(ev) {
    const t = Number(ev.t) || Date.now();
    this.points.push({ t, values: ev.values || {} });
    while (this.points.length && this.points[0].t < t - KEEP_MS) this.points.shift();
    this.variables.forEach((v, i) => {
      const y = ev.values ? ev.values[v.name] : undefined;
      if (!this.chart || typeof y !== 'number') return;
      const data = this.chart.data.datasets[i].data;
      data.push({ x: t, y });
      while (data.length && data[0].x < t - KEEP_MS) data.shift();
    });
    this.canvas.dataset.points = String(this.points.length);
    this.renderLatest();
    if (!this.paused) this.redraw();
  }

  redraw() {
    if (!this.chart) return;
    const last = this.points.length ? this.points[this.points.length - 1].t : Date.now();
    this.chart.options.scales.x.min = last - this.windowSec * 1000;
    this.chart.options.scales.x.max = last;
    this.chart.update('none');
  }

  setWindow(sec) {
    this.windowSec = sec;
    this.redraw();
  }

  togglePause() {
    this.paused = !this.paused;
    if (!this.paused) this.redraw();
    return this.paused;
  }

  renderLatest() {
    const last = this.points.length ? this.points[this.points.length - 1] : null;
    this.latestBody.replaceChildren(...this.variables.map((v, i) => {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.scope = 'row';
      const swatch = document.createElement('span');
      swatch.className = 'swatch swatch-' + (i % COLOURS.length);
      th.append(swatch, v.label);
      const val = document.createElement('td');
      val.className = 'value num';
      const y = last ? last.values[v.name] : undefined;
      val.textContent = typeof y === 'number' ? formatNumber(y, v.displayFormat) : '\u2013';
      const unit = document.createElement('td');
      unit.className = 'unit';
      unit.textContent = v.unit || '';
      tr.append(th, val, unit);
      return tr;
    }));
  }

  csv() {
    const quote = (s) => (/[",\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s);
    const head = ['time', ...this.variables.map((v) => (v.unit ? `${v.label} [${v.unit}]` : v.label))];
    const rows = this.points.map((p) => [new Date(p.t).toISOString(),
      ...this.variables.map((v) => (typeof p.values[v.name] === 'number' ? String(p.values[v.name]) : ''))]);
    return [head, ...rows].map((r) => r.map(quote).join(',')).join('\r\n') + '\r\n';
  }

  exportCsv() {
    const blob = new Blob([this.csv()], { type: 'text/csv' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = `trend-${new Date().toISOString().replace(/[:.]/g, '-')}.csv`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
}
