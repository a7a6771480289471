// SPDX-License-Identifier: MIT
// A small trend chart on a canvas: one curve over a span of time, its own
// scale, the window's dotted grid. No library: it draws lines and text.
"use strict";

const TrendChart = (() => {
  const GRID = "#0000c0";
  const TEXT = "#404040";

  // About `count` round steps (1, 2, 5 times a power of ten) over [low, high].
  function niceStep(low, high, count) {
    const raw = (high - low) / Math.max(1, count);
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
    return 10 * power;
  }

  function pad(n) {
    return String(n).padStart(2, "0");
  }

  function labelOf(v, step) {
    const digits = Math.max(0, Math.min(6, -Math.floor(Math.log10(step) + 1e-9)));
    return v.toFixed(digits);
  }

  // The range of the values, widened a little, never empty.
  function valueRange(points) {
    let low = Infinity, high = -Infinity;
    for (const p of points) {
      if (p.v === null || !Number.isFinite(p.v)) continue;
      if (p.v < low) low = p.v;
      if (p.v > high) high = p.v;
    }
    if (low === Infinity) return null;
    if (high - low < 1e-9 * Math.max(1, Math.abs(high))) {
      const half = Math.max(Math.abs(high) * 0.001, 0.5);
      return [low - half, high + half];
    }
    const margin = (high - low) * 0.08;
    return [low - margin, high + margin];
  }

  // Draws `points` ({t: ms, v: number or null}, by time) between `from` and
  // `to` (ms) into `canvas`: `colour` for the curve, `unit` by the scale. A
  // null value or a step of more than `gapMs` leaves a gap.
  function draw(canvas, { points, from, to, colour, unit, gapMs = 2500, empty = "" }) {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, canvas.clientWidth);
    const height = Math.max(1, canvas.clientHeight);
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    g.font = "11px sans-serif";
    const left = 58, right = 8, top = 8, bottom = 20;
    const plotW = Math.max(1, width - left - right), plotH = Math.max(1, height - top - bottom);
    const x = (t) => left + ((t - from) / (to - from)) * plotW;

    // Time grid: a round number of minutes between lines, about six of them.
    g.strokeStyle = GRID;
    g.lineWidth = 1;
    g.setLineDash([1, 2]);
    g.fillStyle = TEXT;
    g.textAlign = "center";
    g.textBaseline = "top";
    const minutes = [1, 2, 5, 10, 15, 30, 60].find((m) => ((to - from) / 60000) / m <= 7) || 60;
    const stepMs = minutes * 60000;
    const first = new Date(from);
    first.setSeconds(0, 0);
    first.setMinutes(Math.ceil(first.getMinutes() / minutes) * minutes);
    for (let t = first.getTime(); t <= to; t += stepMs) {
      if (t < from) continue;
      const px = Math.round(x(t)) + 0.5;
      g.beginPath();
      g.moveTo(px, top);
      g.lineTo(px, top + plotH);
      g.stroke();
      const d = new Date(t);
      // A label at either end stays whole inside the canvas.
      const labelX = Math.min(Math.max(px, left + 14), width - 16);
      g.fillText(pad(d.getHours()) + ":" + pad(d.getMinutes()), labelX, top + plotH + 4);
    }

    const visible = points.filter((p) => p.t >= from && p.t <= to);
    const range = valueRange(visible);
    g.textAlign = "right";
    g.textBaseline = "middle";
    if (!range) {
      g.setLineDash([]);
      g.textAlign = "center";
      g.fillText(empty, left + plotW / 2, top + plotH / 2);
      return;
    }
    const [low, high] = range;
    const y = (v) => top + plotH - ((v - low) / (high - low)) * plotH;
    const step = niceStep(low, high, 5);
    for (let v = Math.ceil(low / step) * step; v <= high; v += step) {
      const py = Math.round(y(v)) + 0.5;
      g.beginPath();
      g.moveTo(left, py);
      g.lineTo(left + plotW, py);
      g.stroke();
      g.fillText(labelOf(v, step), left - 4, py);
    }
    g.setLineDash([]);
    g.strokeRect(left + 0.5, top + 0.5, plotW - 1, plotH - 1);
    if (unit) {
      g.textAlign = "left";
      g.textBaseline = "top";
      g.fillText(unit, 4, top);
    }

    // The curve, two pixels wide as in the window; a lone point as a dot.
    g.strokeStyle = colour;
    g.fillStyle = colour;
    g.lineWidth = 2;
    g.lineJoin = "round";
    g.save();
    g.beginPath();
    g.rect(left, top, plotW, plotH);
    g.clip();
    g.beginPath();
    let previous = null;
    let runLength = 0;
    const flushDot = (p) => g.fillRect(x(p.t) - 1, y(p.v) - 1, 2, 2);
    for (const p of visible) {
      const usable = p.v !== null && Number.isFinite(p.v);
      const joined = usable && previous && p.t - previous.t <= gapMs;
      if (!usable) {
        if (runLength === 1) flushDot(previous);
        previous = null;
        runLength = 0;
        continue;
      }
      if (joined) {
        g.lineTo(x(p.t), y(p.v));
        runLength += 1;
      } else {
        if (runLength === 1) flushDot(previous);
        g.moveTo(x(p.t), y(p.v));
        runLength = 1;
      }
      previous = p;
    }
    if (runLength === 1) flushDot(previous);
    g.stroke();
    g.restore();
  }

  return { draw };
})();
