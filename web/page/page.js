// SPDX-License-Identifier: MIT
// The page of the line: a panel per meter, refreshed every second from
// /api/meters, the last hour's trend from /api/samples, and the energy used
// today and this month from /api/archive (the archive is folded every
// minute, so it is asked once a minute). Times are the logger's local time
// as it stores them, with its offset from UTC ("2026-12-24T18:00:05+08:00");
// the page goes by the local part, read as local time, so it shows them
// right in the logger's zone.
"use strict";

// The page's texts in the language the server chose (web/page_texts.cpp):
// t("key", a, b) is the key's text with %1, %2 filled in.
const TEXTS = JSON.parse(document.getElementById("texts").textContent);
function t(key, ...values) {
  const text = key in TEXTS ? TEXTS[key] : key;
  return text.replace(/%(\d)/g, (all, n) => (n >= 1 && n <= values.length ? String(values[n - 1]) : all));
}

// The stored quantities: the window's captions (the texts' keys), their
// colours in the live panel and the trend's channel colours.
const QUANTITIES = [
  { key: "voltage", caption: t("voltage"), colour: "#ff0000", channel: "#ff0000", unit: "V" },
  { key: "current", caption: t("current"), colour: "#0000ff", channel: "#0000ff", unit: "A" },
  { key: "power", caption: t("power"), colour: "#008000", channel: "#008000", unit: "W" },
  { key: "energy1", caption: t("energy1"), colour: "#c00000", channel: "#c00000", unit: "kWh" },
  { key: "energy2", caption: t("energy2"), colour: "#0000c0", channel: "#0000c0", unit: "kWh" },
  { key: "output1", caption: t("output1"), colour: "#ff00ff", channel: "#004000", unit: "mA" },
  { key: "output2", caption: t("output2"), colour: "#ff00ff", channel: "#ff00ff", unit: "mA" },
  { key: "energy_count", caption: t("energy_count"), colour: "#ff00ff", channel: "#ffff00", unit: "" },
];
const HOUR_MS = 3600 * 1000;
const ENERGY_MS = 60 * 1000;
const meters = new Map(); // name -> its panel's state
let loggerNow = null; // ms, the logger's clock at the last answer

function $(root, selector) {
  return root.querySelector(selector);
}

// A local moment "YYYY-MM-DDTHH:MM:SS" (its offset from UTC, if any, left
// aside) as ms (local time of the browser).
function localMs(text) {
  const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:[+-]\d\d:\d\d|Z)?$/.exec(text || "");
  if (!m) return null;
  return new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime();
}

// The local part of a moment, as shown: "2026-12-24 18:00:05".
function shownMoment(text) {
  return text.slice(0, 19).replace("T", " ");
}

function localText(ms) {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

// The live panel's text of a reading: at most seven significant digits.
function valueText(v) {
  if (v === null || v === undefined) return "—";
  if (v === "Infinity") return "+∞";
  if (v === "-Infinity") return "-∞";
  if (v === 0) return "0";
  const a = Math.abs(v);
  if (a >= 0.00001 && a < 9999999.5) return String(Number(v.toPrecision(7)));
  return v.toExponential().replace(/e\+?/, "e");
}

function conditionOf(m) {
  switch (m.condition) {
    case "answering":
      return ["ok", m.failures > 0 ? t("answeringFailed", m.failures) : t("answering")];
    case "not-answering":
      return ["bad", t("notAnswering", m.slave, m.failures)];
    case "line-down":
      return ["bad", t("lineDown")];
    default:
      return ["unknown", t("waiting")];
  }
}

function makePanel(m) {
  const node = document.getElementById("meter-template").content.firstElementChild.cloneNode(true);
  node.id = `meter-${m.name}`;
  $(node, ".name").textContent = m.name;
  $(node, ".slave").textContent = t("slave", m.slave);
  const fields = $(node, ".fields");
  const state = { name: m.name, node, outputs: {}, points: [], chosen: "voltage", loading: false, loaded: false, energyAt: null };
  for (const e of ["energy1", "energy2"])
    for (const when of ["today", "month"]) $(node, `tr.${e} td.${when}`).id = `m-${m.name}-${e}-${when}`;
  const addField = (id, caption, colour, isState) => {
    const field = document.createElement("div");
    field.className = isState ? "field state" : "field";
    const label = document.createElement("span");
    label.className = "caption";
    label.textContent = caption;
    if (colour) label.style.color = colour;
    const out = document.createElement("output");
    out.id = `m-${m.name}-${id}`;
    out.textContent = "—";
    out.className = "none";
    field.append(label, out);
    fields.append(field);
    state.outputs[id] = out;
  };
  for (const q of QUANTITIES) addField(q.key, q.caption, q.colour, false);
  addField("frequency", t("frequency"), null, false);
  addField("alarm1", t("alarm1"), null, true);
  addField("alarm2", t("alarm2"), null, true);
  addField("input1", t("input1"), null, true);
  addField("input2", t("input2"), null, true);

  const choices = $(node, ".choices");
  state.buttons = {};
  for (const q of QUANTITIES) {
    const b = document.createElement("button");
    b.type = "button";
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = q.channel;
    b.append(swatch, q.caption);
    b.setAttribute("aria-pressed", String(q.key === state.chosen));
    b.addEventListener("click", () => {
      state.chosen = q.key;
      for (const [k, other] of Object.entries(state.buttons)) other.setAttribute("aria-pressed", String(k === q.key));
      drawTrend(state);
    });
    choices.append(b);
    state.buttons[q.key] = b;
  }
  state.canvas = $(node, "canvas");
  document.getElementById("meters").append(node);
  meters.set(m.name, state);
  return state;
}

function setOutput(out, text, on) {
  out.textContent = text;
  out.classList.toggle("none", text === "—");
  out.classList.toggle("on", !!on);
}

function showMeter(state, m) {
  const [kind, text] = conditionOf(m);
  const condition = $(state.node, ".condition");
  condition.className = `condition ${kind}`;
  condition.textContent = text;
  $(state.node, ".model").textContent = m.model !== null ? t("model", m.model) : "";
  setOutput(state.outputs.frequency, valueText(m.frequency));
  const s = m.sample;
  for (const q of QUANTITIES) setOutput(state.outputs[q.key], s && s.measured ? valueText(s[q.key]) : "—");
  for (let i = 0; i < 2; ++i) {
    const alarm = m.alarms ? m.alarms[i] : null;
    setOutput(state.outputs[`alarm${i + 1}`], alarm === null ? "—" : alarm ? t("alarmOn") : t("alarmOff"), alarm);
    const input = m.inputs ? m.inputs[i] : null;
    setOutput(state.outputs[`input${i + 1}`], input === null ? "—" : input ? t("inputClosed") : t("inputOpen"), input);
  }
  $(state.node, ".sample-time").textContent = s
    ? t("newest", s.time ? shownMoment(s.time) : "—") + (s.measured ? "" : t("notMeasured"))
    : t("noSample");
  $(state.node, ".counts").textContent = t("counts", m.requests, m.failures, m.samples_stored);

  if (s && s.time) {
    const t = localMs(s.time);
    const last = state.points.length ? state.points[state.points.length - 1].t : null;
    if (t !== null && (last === null || t > last)) {
      // A hole of more than a few seconds (the page lost the logger): the
      // hour is read again rather than drawn with a false line across it.
      if (state.loaded && last !== null && t - last > 5000) loadTrend(state);
      state.points.push({ t, row: s });
    }
  }
  if (!state.loaded && !state.loading) loadTrend(state);
  if (state.energyAt === null || Date.now() - state.energyAt >= ENERGY_MS) loadEnergy(state);
  drawTrend(state);
}

// The archive's rows of one period kind, as JSON.
async function archiveRows(name, period, from, to) {
  const query = new URLSearchParams({ meter: name, period, from, to });
  const r = await fetch(`/api/archive?${query}`, { headers: { Accept: "application/json" }, cache: "no-store" });
  if (!r.ok) throw new Error(await r.text());
  return r.json();
}

function showEnergy(state, when, row) {
  for (const e of ["energy1", "energy2"]) {
    const cell = $(state.node, `tr.${e} td.${when}`);
    const v = row ? row[`${e}_used`] : null;
    cell.textContent = typeof v === "number" ? valueText(v) : "—";
    cell.classList.toggle("none", typeof v !== "number");
  }
}

// Today's and this month's energy, in the logger's calendar.
async function loadEnergy(state) {
  if (loggerNow === null) return;
  state.energyAt = Date.now();
  const today = localText(loggerNow).slice(0, 10);
  try {
    const [days, months] = await Promise.all([
      archiveRows(state.name, "day", today, today),
      archiveRows(state.name, "month", today, today),
    ]);
    showEnergy(state, "today", days[0]);
    showEnergy(state, "month", months[0]);
  } catch (e) {
    // Nothing shown rather than figures of another time.
    showEnergy(state, "today", null);
    showEnergy(state, "month", null);
    state.energyAt = Date.now() - ENERGY_MS + 10000; // asked again in 10 s
  }
}

function blankMeter(state) {
  for (const out of Object.values(state.outputs)) setOutput(out, "—");
  showEnergy(state, "today", null);
  showEnergy(state, "month", null);
  state.energyAt = null;
  const condition = $(state.node, ".condition");
  condition.className = "condition unknown";
  condition.textContent = t("unknown");
}

async function loadTrend(state) {
  if (state.loading || loggerNow === null) return;
  state.loading = true;
  const to = loggerNow;
  const from = to - HOUR_MS;
  const query = new URLSearchParams({ meter: state.name, from: localText(from), to: localText(to) });
  try {
    const r = await fetch(`/api/samples?${query}`, { headers: { Accept: "application/json" }, cache: "no-store" });
    if (!r.ok) throw new Error(await r.text());
    const rows = await r.json();
    const history = [];
    for (const row of rows) {
      const t = localMs(row.time);
      if (t !== null) history.push({ t, row });
    }
    // Samples that came in while the hour was read stay behind it.
    const lastOld = history.length ? history[history.length - 1].t : -Infinity;
    state.points = history.concat(state.points.filter((p) => p.t > lastOld));
    state.loaded = true;
  } catch (e) {
    state.loaded = false;
  } finally {
    state.loading = false;
  }
  drawTrend(state);
}

function drawTrend(state) {
  if (loggerNow === null) return;
  const q = QUANTITIES.find((x) => x.key === state.chosen);
  const from = loggerNow - HOUR_MS;
  while (state.points.length && state.points[0].t < from) state.points.shift();
  const points = state.points.map((p) => ({ t: p.t, v: typeof p.row[q.key] === "number" ? p.row[q.key] : null }));
  TrendChart.draw(state.canvas, { points, from, to: loggerNow, colour: q.channel, unit: q.unit, empty: t("noData") });
  state.canvas.dataset.points = String(points.filter((p) => p.v !== null).length);
}

// The host's other lines, each a link to its own page (the same host name
// as this page's, the other line's port) or, without a page, its name.
function linkOf(line) {
  if (!line.http) return null;
  const port = line.http.slice(line.http.lastIndexOf(":") + 1);
  return `${location.protocol}//${location.hostname}:${port}/`;
}

async function loadLines() {
  try {
    const r = await fetch("/api/lines", { cache: "no-store" });
    if (!r.ok) throw new Error(String(r.status));
    const data = await r.json();
    const nav = document.getElementById("lines");
    const list = $(nav, ".list");
    list.replaceChildren();
    for (const line of data.lines) {
      const href = linkOf(line);
      const item = document.createElement(href ? "a" : "span");
      item.className = "other-line";
      item.textContent = line.line;
      item.title = line.device;
      if (href) item.href = href;
      if (list.childElementCount) list.append(" · ");
      list.append(item);
    }
    nav.hidden = data.lines.length === 0;
  } catch (e) {
    // The list stays as it was; the next try is in a minute.
  } finally {
    setTimeout(loadLines, 60000);
  }
}

async function refresh() {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 4000);
  try {
    const r = await fetch("/api/meters", { cache: "no-store", signal: abort.signal });
    if (!r.ok) throw new Error(String(r.status));
    const data = await r.json();
    loggerNow = localMs(data.now);
    document.getElementById("clock").textContent = shownMoment(data.now);
    document.getElementById("version").textContent = `vx7310 ${data.version}`;
    if (data.meters.length) document.getElementById("line").textContent = data.meters[0].line;
    for (const m of data.meters) showMeter(meters.get(m.name) || makePanel(m), m);
    const link = document.getElementById("link");
    link.className = "link ok";
    link.textContent = t("linked");
  } catch (e) {
    const link = document.getElementById("link");
    link.className = "link bad";
    link.textContent = t("unlinked");
    // What the page no longer hears from the logger, it does not show.
    for (const state of meters.values()) blankMeter(state);
  } finally {
    clearTimeout(timer);
    setTimeout(refresh, 1000);
  }
}

window.addEventListener("resize", () => {
  for (const state of meters.values()) drawTrend(state);
});
refresh();
loadLines();
