// What the run and curves pages share: zoom and pan on the chart's x axis,
// drawing into the plot area, the braking curves, and the layout strip
// under the chart.

const COLOURS = {
  speed: "#1f77b4",
  permitted: "#d62728",
  patternBar: "#ff7f0e",
  brake: "#8c564b",
  power: "#2ca02c",
  handle: "#7f7f7f",
  curvePermitted: "#7b3294",
  curveWarning: "#f4a30b",
  curveRelease: "#008837",
  lineSpeed: "#555555",
  brakeBand: "rgba(214, 39, 40, 0.10)",
  approachBand: "rgba(244, 163, 11, 0.35)",
  releaseBand: "rgba(31, 119, 180, 0.45)",
  signalStop: "#d62728",
  signalClear: "#2ca02c",
  error: "#c0262d",
  warning: "#e08e0b",
  limit: "rgba(31, 119, 180, 0.28)",
  zone: "rgba(255, 127, 14, 0.40)",
  met: "rgba(30, 123, 52, 0.55)",
  missed: "rgba(192, 38, 45, 0.75)",
};

// The plot area of a uPlot chart in CSS pixels within its root element.
function plotBox(u) {
  const ratio = u.pxRatio || window.devicePixelRatio || 1;
  return {left: u.bbox.left / ratio, top: u.bbox.top / ratio, width: u.bbox.width / ratio, height: u.bbox.height / ratio};
}

// Runs draw(ctx, toX, toY) clipped to the plot area, with CSS-pixel
// coordinates relative to the plot area's corner.
function drawInPlot(u, draw) {
  const ctx = u.ctx;
  const ratio = u.pxRatio || window.devicePixelRatio || 1;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  ctx.translate(u.bbox.left, u.bbox.top);
  ctx.scale(ratio, ratio);
  draw(ctx, (x) => u.valToPos(x, "x"), (y, scale) => u.valToPos(y, scale || "y"));
  ctx.restore();
}

// Zoom about the mouse with the wheel, pan with shift and the wheel or a
// sideways wheel, a drag selects a range (uPlot's own), a double click or
// "all" shows everything.
function attachZoom(u, fullRange) {
  let full = fullRange;
  function setRange(min, max) {
    if (!(max > min)) return;
    const width = full[1] - full[0];
    const span = Math.min(max - min, width * 1.5);
    const centre = (min + max) / 2;
    u.setScale("x", {min: centre - span / 2, max: centre + span / 2});
  }
  function current() {
    return [u.scales.x.min, u.scales.x.max];
  }
  const control = {
    reset() {
      u.setScale("x", {min: full[0], max: full[1]});
    },
    setFull(range) {
      full = range;
      control.reset();
    },
    zoom(factor, about) {
      const [min, max] = current();
      const centre = about === undefined ? (min + max) / 2 : about;
      setRange(centre - (centre - min) * factor, centre + (max - centre) * factor);
    },
    pan(fraction) {
      const [min, max] = current();
      const shift = (max - min) * fraction;
      u.setScale("x", {min: min + shift, max: max + shift});
    },
    // Brings x into view, keeping the zoom.
    show(x) {
      const [min, max] = current();
      if (x >= min && x <= max) return;
      const half = (max - min) / 2;
      u.setScale("x", {min: x - half, max: x + half});
    },
  };
  u.over.addEventListener("wheel", (event) => {
    event.preventDefault();
    const box = u.over.getBoundingClientRect();
    if (event.shiftKey || Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
      const delta = event.shiftKey ? event.deltaY : event.deltaX;
      control.pan(Math.sign(delta) * 0.1);
    } else {
      const about = u.posToVal(event.clientX - box.left, "x");
      control.zoom(event.deltaY > 0 ? 1.25 : 0.8, about);
    }
  }, {passive: false});
  u.over.addEventListener("dblclick", () => control.reset());
  return control;
}

function zoomButtons(controlOf) {
  const button = (text, title, action) => el("button", {type: "button", title, onclick: () => action(controlOf())}, text);
  return el("span", {className: "group"}, "zoom",
    button("\u2212", "Zoom out", (c) => c.zoom(1.5)),
    button("+", "Zoom in", (c) => c.zoom(1 / 1.5)),
    button("\u25c0", "Pan left", (c) => c.pan(-0.25)),
    button("\u25b6", "Pan right", (c) => c.pan(0.25)),
    button("all", "Show everything (or double-click the chart)", (c) => c.reset()));
}

// A curve's columns decoded once: positions, permitted, warning, release.
function decodeCurves(curves) {
  return (curves || []).map((curve) => {
    const table = makeTable({count: curve.count, columns: curve.columns});
    return {
      name: curve.name,
      kind: curve.kind,
      pointM: curve.pointM,
      position: table.number("position_m"),
      permitted: table.number("permitted_kmh"),
      warning: table.number("warning_kmh"),
      release: table.number("release_kmh"),
    };
  });
}

// Draws each target's permitted (intervention), approach-warning and
// release curves; mapX turns a position into the chart's x (null where it
// has none, as a position the train never reached on a time axis).
function drawCurves(ctx, toX, toY, curves, mapX, visible) {
  const kinds = [
    ["permitted", COLOURS.curvePermitted, []],
    ["warning", COLOURS.curveWarning, [5, 3]],
    ["release", COLOURS.curveRelease, [2, 3]],
  ];
  for (const curve of curves) {
    for (const [key, colour, dash] of kinds) {
      if (!visible[key]) continue;
      const values = curve[key];
      ctx.beginPath();
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1.3;
      ctx.setLineDash(dash);
      let drawing = false;
      for (let i = 0; i < values.length; i++) {
        const x = mapX(curve.position[i]);
        const y = values[i];
        if (x === null || Number.isNaN(y)) {
          drawing = false;
          continue;
        }
        const px = toX(x);
        const py = toY(y);
        if (drawing) ctx.lineTo(px, py);
        else ctx.moveTo(px, py);
        drawing = true;
      }
      ctx.stroke();
    }
  }
  ctx.setLineDash([]);
}

// The value of a curve at a position (linear between its points), or NaN.
function curveValueAt(curve, key, position) {
  const xs = curve.position;
  if (xs.length === 0 || position < xs[0] || position > xs[xs.length - 1]) return NaN;
  const i = Math.min(Math.max(lowerBound(xs, position), 1), xs.length - 1);
  const a = curve[key][i - 1];
  const b = curve[key][i];
  const span = xs[i] - xs[i - 1];
  if (span <= 0) return b;
  return a + (b - a) * (position - xs[i - 1]) / span;
}

// The line speed as steps: [[fromM, speedKmh], ...] drawn up to endM.
function drawLineSpeed(ctx, toX, toY, lineSpeeds, mapX, endM) {
  if (!lineSpeeds || lineSpeeds.length === 0) return;
  ctx.beginPath();
  ctx.strokeStyle = COLOURS.lineSpeed;
  ctx.lineWidth = 1;
  ctx.setLineDash([8, 4]);
  for (let i = 0; i < lineSpeeds.length; i++) {
    // The first line speed may hold from the route's start (no position).
    const from = isNum(lineSpeeds[i].fromM) ? lineSpeeds[i].fromM : -Infinity;
    const to = i + 1 < lineSpeeds.length ? lineSpeeds[i + 1].fromM : endM;
    const a = Math.max(mapX.first, mapX.clamp(from));
    const b = Math.min(mapX.last, mapX.clamp(to));
    if (!isNum(a) || !isNum(b) || !(b > a)) continue;
    const y = toY(lineSpeeds[i].speedKmh);
    ctx.moveTo(toX(a), y);
    ctx.lineTo(toX(b), y);
  }
  ctx.stroke();
  ctx.setLineDash([]);
}

// Every position the layout names, for the x range.
function layoutPositions(layout) {
  const positions = [];
  const add = (value) => { if (isNum(value)) positions.push(value); };
  for (const item of layout.signals || []) add(item.positionM);
  for (const item of layout.targets || []) add(item.pointM);
  for (const item of layout.beacons || []) add(item.positionM);
  for (const item of layout.marks || []) add(item.positionM);
  for (const item of layout.limits || []) { add(item.fromM); add(item.toM); }
  for (const item of layout.restrictedZones || []) { add(item.fromM); add(item.toM); }
  return positions;
}

// The state a signal shows at a run time: its last change at or before it.
function signalStateAt(signal, timeS) {
  let state = null;
  for (const [at, value] of signal.states || []) {
    if (at <= timeS || state === null) state = value;
    if (at > timeS) break;
  }
  return state;
}

function signalColour(state) {
  return state === 0 ? COLOURS.signalStop : COLOURS.signalClear;
}

function signalWords(state) {
  if (state === null || state === undefined) return "unknown";
  return state === 0 ? "stop" : state === 1 ? "clear" : "state " + state;
}

function beaconWords(beacon) {
  const parts = ["beacon at " + fmt(beacon.positionM, 1) + " m: type " + beacon.type];
  if (typeof beacon.signal === "string") parts.push("signal " + beacon.signal);
  else if (isNum(beacon.state)) parts.push("signal state " + beacon.state);
  if (isNum(beacon.distanceM)) parts.push("distance " + fmt(beacon.distanceM, 1) + " m");
  parts.push("payload " + beacon.payload);
  if (isNum(beacon.line)) parts.push("line " + beacon.line);
  return parts.join(", ");
}

function findingWords(finding) {
  const head = (finding.severity || "finding") + " [" + (finding.rule || "") + "]" +
    (isNum(finding.line) ? " line " + finding.line : "") + ": " + (finding.text || "");
  return finding.fix ? head + "\nfix: " + finding.fix : head;
}

// Longer names are cut on the strip; their tooltips hold them whole.
const LABEL_CHARACTERS = 24;

// The strip under the chart: findings, signals (coloured by their state at
// the cursor's time), beacons, limit sections and the restricted zone,
// marks and the gradient profile, each at its x on the chart. Every item
// names itself in a tooltip.
function layoutStrip(layout, findings, expectations) {
  const rows = {findings: 12, expectations: 32, signals: 56, beacons: 82, limits: 104, marks: 124, gradient: 148};
  if (!expectations) delete rows.expectations;
  const height = expectations ? 166 : 146;
  if (!expectations) for (const key of ["signals", "beacons", "limits", "marks", "gradient"]) rows[key] -= 20;
  const node = svgEl("svg", {class: "strip", height: String(height), role: "img", "aria-label": "Layout"});
  const signalNodes = [];
  let lastTime = 0;
  const strip = {node};

  // mapX: a position's x on the chart (null: none); mapTime: a run time's.
  strip.render = function (u, mapX, mapTime) {
    const box = plotBox(u);
    const width = node.clientWidth || box.left + box.width;
    node.setAttribute("viewBox", "0 0 " + width + " " + height);
    node.replaceChildren();
    signalNodes.length = 0;
    const min = u.scales.x.min;
    const max = u.scales.x.max;
    // uPlot sets its scales once before it has a size: nothing to place yet.
    if (!isNum(min) || !isNum(max) || !(box.width > 0)) return;
    const px = (x) => box.left + u.valToPos(x, "x");
    const inView = (x) => x !== null && x >= min && x <= max;
    const labelEnds = {};
    // A label that would run past the plot's right end is moved in to end
    // there; a label is left out where it would overprint the one before it
    // in its row; the item keeps its tooltip.
    const label = (row, x, y, fullText, attrs) => {
      const text = fullText.length > LABEL_CHARACTERS ? fullText.slice(0, LABEL_CHARACTERS - 1) + "\u2026" : fullText;
      const approxWidth = text.length * 6.2;
      const at = Math.min(x, box.left + box.width - approxWidth);
      if ((labelEnds[row] || -Infinity) > at) return null;
      labelEnds[row] = at + approxWidth + 4;
      return svgEl("text", Object.assign({x: String(at), y: String(y)}, attrs || {}), text);
    };

    for (const [name, y] of Object.entries(rows)) {
      node.append(svgEl("text", {x: String(box.left - 6), y: String(y + 4), "text-anchor": "end", class: "muted"}, name));
    }
    node.append(svgEl("line", {x1: String(box.left), x2: String(box.left + box.width), y1: "0", y2: "0", stroke: "#d5dae1"}));
    let unreached = 0;

    for (const finding of findings || []) {
      const x = isNum(finding.positionM) ? mapX(finding.positionM) : null;
      if (x === null) {
        if (isNum(finding.positionM)) unreached++;
        continue;
      }
      if (!inView(x)) continue;
      const cx = px(x);
      const y = rows.findings;
      const colour = finding.severity === "error" ? COLOURS.error : COLOURS.warning;
      const group = svgEl("g", {class: "hit finding", "data-rule": finding.rule || ""},
        svgEl("title", null, findingWords(finding)),
        svgEl("path", {d: `M${cx} ${y - 7} L${cx + 7} ${y + 6} L${cx - 7} ${y + 6} Z`, fill: colour}),
        svgEl("text", {x: String(cx), y: String(y + 5), "text-anchor": "middle", fill: "#fff", "font-weight": "bold", "font-size": "9"}, "!"));
      const text = label("findings", cx + 9, y + 5, finding.rule || "", {fill: colour});
      if (text) group.append(text);
      node.append(group);
    }

    // Expectations in up to three lanes, each range in the first lane
    // where it overprints none.
    const laneEnds = [-Infinity, -Infinity, -Infinity];
    const ranges = [];
    for (const expectation of expectations || []) {
      const range = expectation.range;
      if (!range || !isNum(range.from) || !isNum(range.to)) continue;
      const a = range.unit === "s" ? mapTime(range.from) : mapX.clamp(range.from);
      const b = range.unit === "s" ? mapTime(range.to) : mapX.clamp(range.to);
      if (!isNum(a) || !isNum(b) || b < min || a > max) continue;
      ranges.push({expectation, x1: px(Math.max(a, min)), x2: px(Math.min(Math.max(b, a), max))});
    }
    ranges.sort((p, q) => p.x1 - q.x1);
    for (const {expectation, x1, x2} of ranges) {
      let lane = laneEnds.findIndex((end) => end < x1);
      if (lane < 0) lane = laneEnds.indexOf(Math.min(...laneEnds));
      const labelText = String(expectation.line) + (expectation.met ? " \u2713" : " \u2717");
      laneEnds[lane] = Math.max(x2, x1 + labelText.length * 6) + 4;
      const y = rows.expectations - 9 + lane * 9;
      const colour = expectation.met ? COLOURS.met : COLOURS.missed;
      const group = svgEl("g", {class: "hit expectation", "data-met": String(Boolean(expectation.met))},
        svgEl("title", null, "line " + expectation.line + ": " + (expectation.text || "") + " – " +
          (expectation.met ? "met" : "NOT MET") + (expectation.measured ? " (" + expectation.measured + ")" : "")),
        svgEl("rect", {x: String(x1), y: String(y - 3), width: String(Math.max(2, x2 - x1)), height: "6", fill: colour, rx: "2"}));
      const text = label("expectations" + lane, x2 + 3, y + 3, labelText, {class: "muted", "font-size": "9"});
      if (text) group.append(text);
      node.append(group);
    }

    for (const signal of layout.signals || []) {
      const x = mapX(signal.positionM);
      if (x === null) { unreached++; continue; }
      if (!inView(x)) continue;
      const cx = px(x);
      const y = rows.signals;
      const state = signalStateAt(signal, lastTime);
      const lamp = svgEl("circle", {cx: String(cx), cy: String(y), r: "6", fill: signalColour(state), stroke: "#333"});
      const title = svgEl("title", null, "");
      const group = svgEl("g", {class: "hit signal", "data-signal": signal.name, "data-state": String(state)},
        title, svgEl("line", {x1: String(cx), x2: String(cx), y1: String(y - 12), y2: String(y + 12), stroke: "#333"}), lamp);
      const text = label("signals", cx + 9, y + 4, signal.name);
      if (text) group.append(text);
      signalNodes.push({signal, lamp, group, title});
      node.append(group);
    }

    for (const beacon of layout.beacons || []) {
      const x = mapX(beacon.positionM);
      if (x === null) { unreached++; continue; }
      if (!inView(x)) continue;
      const cx = px(x);
      const y = rows.beacons;
      const group = svgEl("g", {class: "hit beacon"},
        svgEl("title", null, beaconWords(beacon)),
        svgEl("path", {d: `M${cx - 5} ${y - 6} L${cx + 5} ${y - 6} L${cx} ${y + 3} Z`, fill: "#444"}));
      const text = label("beacons", cx + 6, y + 4, String(beacon.type) + (beacon.payload ? ":" + beacon.payload : ""), {class: "muted"});
      if (text) group.append(text);
      node.append(group);
    }

    const sections = (layout.limits || []).map((limit) => ({item: limit, fill: COLOURS.limit, words: "limit " + fmt(limit.speedKmh, 0) + " km/h"}))
      .concat((layout.restrictedZones || []).map((zone) => ({item: zone, fill: COLOURS.zone, words: "restricted zone " + fmt(zone.speedKmh, 0) + " km/h"})));
    for (const {item, fill, words} of sections) {
      const a = mapX.clamp(item.fromM);
      const end = mapX.clamp(item.toM);
      if (!(end > a)) { unreached++; continue; }
      if (end < min || a > max) continue;
      const x1 = px(Math.max(a, min));
      const x2 = px(Math.min(end, max));
      const y = rows.limits;
      const group = svgEl("g", {class: "hit section"},
        svgEl("title", null, words + " from " + fmt(item.fromM, 1) + " to " + fmt(item.toM, 1) + " m" + (isNum(item.line) ? " (line " + item.line + ")" : "")),
        svgEl("rect", {x: String(x1), y: String(y - 7), width: String(Math.max(2, x2 - x1)), height: "14", fill}));
      const text = label("limits", x1 + 3, y + 4, fmt(item.speedKmh, 0));
      if (text) group.append(text);
      node.append(group);
    }

    for (const mark of layout.marks || []) {
      const x = mapX(mark.positionM);
      if (x === null) { unreached++; continue; }
      if (!inView(x)) continue;
      const cx = px(x);
      const y = rows.marks;
      const group = svgEl("g", {class: "hit mark"},
        svgEl("title", null, "mark " + mark.name + " at " + fmt(mark.positionM, 1) + " m"),
        svgEl("line", {x1: String(cx), x2: String(cx), y1: String(y - 8), y2: String(y + 6), stroke: "#333"}),
        svgEl("path", {d: `M${cx} ${y - 8} L${cx + 8} ${y - 5} L${cx} ${y - 2} Z`, fill: "#1558b0"}));
      const text = label("marks", cx + 10, y + 4, mark.name);
      if (text) group.append(text);
      node.append(group);
    }

    // The gradient profile: a step line, uphill up, with its value at
    // each change.
    // The route is level before its first gradient.
    const gradients = [{fromM: -Infinity, permille: 0}].concat(layout.gradients || []);
    {
      const y0 = rows.gradient;
      const steepest = Math.max(1, ...gradients.map((g) => Math.abs(g.permille)));
      const yOf = (permille) => y0 - (permille / steepest) * 8;
      let path = "";
      for (let i = 0; i < gradients.length; i++) {
        const from = mapX.clamp(gradients[i].fromM);
        const to = i + 1 < gradients.length ? mapX.clamp(gradients[i + 1].fromM) : mapX.last;
        if (!(to > from) || to < min || from > max) continue;
        const x1 = px(Math.max(from, min));
        const x2 = px(Math.min(to, max));
        const y = yOf(gradients[i].permille);
        path += `M${x1} ${y} L${x2} ${y} `;
        const words = (gradients[i].permille > 0 ? "+" : "") + fmt(gradients[i].permille, 1) + "\u2030";
        const text = label("gradient", x1 + 2, y0 + 14, words, {class: "muted"});
        if (text) node.append(text);
      }
      node.append(svgEl("path", {d: path, stroke: "#6b4f1d", "stroke-width": "2", fill: "none"}));
    }
    if (unreached) {
      node.append(svgEl("text", {x: String(box.left + box.width), y: String(height - 2), "text-anchor": "end", class: "muted"},
        unreached + " item(s) the train never reached are not on this axis"));
    }
    strip.setTime(lastTime);
  };

  // Colours every signal by the state it shows at this run time.
  strip.setTime = function (timeS) {
    lastTime = timeS;
    for (const {signal, lamp, group, title} of signalNodes) {
      const state = signalStateAt(signal, timeS);
      lamp.setAttribute("fill", signalColour(state));
      group.setAttribute("data-state", String(state));
      title.textContent = "signal " + signal.name + " at " + fmt(signal.positionM, 1) + " m: " + signalWords(state) +
        " at " + fmt(timeS, 3) + " s";
    }
  };
  return strip;
}

// Findings as a list, each with a button that brings its place into view.
function findingsSection(findings, goTo) {
  if (!findings || findings.length === 0) return section("Layout check", el("p", null, "No findings."));
  const rows = findings.map((finding) => el("tr", null,
    el("td", {className: finding.severity === "error" ? "sev-error" : "sev-warning"}, finding.severity || ""),
    el("td", null, finding.rule || ""),
    el("td", {className: "num"}, isNum(finding.line) ? String(finding.line) : ""),
    el("td", {className: "num"}, isNum(finding.positionM) ? fmt(finding.positionM, 1) + " m" : ""),
    el("td", null, el("div", null, finding.text || ""), finding.fix ? el("div", {className: "fix"}, "fix: " + finding.fix) : null),
    el("td", null, goTo && isNum(finding.positionM) ? el("button", {type: "button", onclick: () => goTo(finding.positionM)}, "show") : null)));
  return section("Layout check", el("table", {className: "list findings"},
    el("thead", null, el("tr", null, ["severity", "rule", "line", "position", "finding", ""].map((t) => el("th", null, t)))),
    el("tbody", null, rows)));
}

// Findings and signals as vertical marks in the plot.
function drawLayoutLines(ctx, toX, height, layout, findings, mapX) {
  ctx.lineWidth = 1;
  ctx.setLineDash([3, 3]);
  for (const signal of layout.signals || []) {
    const x = mapX(signal.positionM);
    if (x === null) continue;
    ctx.strokeStyle = "rgba(0, 0, 0, 0.35)";
    ctx.beginPath();
    ctx.moveTo(toX(x), 0);
    ctx.lineTo(toX(x), height);
    ctx.stroke();
  }
  for (const finding of findings || []) {
    const x = isNum(finding.positionM) ? mapX(finding.positionM) : null;
    if (x === null) continue;
    ctx.strokeStyle = finding.severity === "error" ? COLOURS.error : COLOURS.warning;
    ctx.beginPath();
    ctx.moveTo(toX(x), 0);
    ctx.lineTo(toX(x), height);
    ctx.stroke();
  }
  ctx.setLineDash([]);
}

// Keeps a chart as wide as its container; disconnect the observer it
// returns before the chart is destroyed.
function keepWidth(u, container, height, after) {
  const observer = new ResizeObserver(() => {
    const width = Math.max(320, container.clientWidth);
    if (Math.abs(width - u.width) > 1) {
      u.setSize({width, height});
      if (after) after();
    }
  });
  observer.observe(container);
  return observer;
}
