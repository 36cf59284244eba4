// The run page: the chart against distance or time, the layout strip, the
// cab panel at the cursor with a replay, findings, expectations and events.

// Panel lamps: the column, the name on the panel, the colour it lights in.
const CAB_LAMPS = [
  ["power_lamp", "Power", "#ffd54a"],
  ["approach_lamp", "Approach", "#ffb300"],
  ["release_lamp", "Release", "#e0e0e0"],
  ["brake_lamp", "Brake", "#ff5252"],
  ["pattern_indicator", "Pattern", "#4fc3f7"],
  ["self_test_lamp", "Self-test", "#ffd54a"],
  ["vigilance_lamp", "Vigilance", "#ff9800"],
  ["cut_out", "Cut-out", "#bdbdbd"],
];
const CAB_SOUNDS = [
  ["chime_a", "chime A"],
  ["chime_b", "chime B"],
  ["bell", "bell"],
  ["vigilance_buzzer", "vigilance buzzer"],
];
const SOUND_WORDS = {"1": "struck", "2": "continue", "-1": "loop", "-10000": "stop"};
// The cab bars' full scale when the run does not say (the settings' default).
const DEFAULT_BAR_FULL_NUMBER = 60;
const PLAY_RATES = [1, 10, 100];
const CHART_HEIGHT = 380;

// The furthest position reached up to each frame: a distance axis that
// only grows, so a frame is found by a binary search even when the train
// rolled back for a while.
function furthestPositions(position) {
  const out = new Float64Array(position.length);
  let furthest = -Infinity;
  for (let i = 0; i < position.length; i++) {
    if (position[i] > furthest) furthest = position[i];
    out[i] = furthest;
  }
  return out;
}

// A notch column for a stepped line: its value where it changes (and at
// both ends), empty between, so the line costs its changes, not its frames.
function changesOnly(values) {
  const out = new Array(values.length).fill(null);
  for (let i = 0; i < values.length; i++) {
    if (i === 0 || i === values.length - 1 || values[i] !== values[i - 1]) out[i] = Number.isNaN(values[i]) ? null : values[i];
  }
  return out;
}

function withGaps(values) {
  const out = new Array(values.length);
  for (let i = 0; i < values.length; i++) out[i] = Number.isNaN(values[i]) ? null : values[i];
  return out;
}

// [from, to) frame ranges in which a 0/1 column is 1.
function onRanges(table, name) {
  const ranges = [];
  const values = table.number(name);
  let start = -1;
  for (let i = 0; i < values.length; i++) {
    const on = values[i] > 0;
    if (on && start < 0) start = i;
    if (!on && start >= 0) {
      ranges.push([start, i]);
      start = -1;
    }
  }
  if (start >= 0) ranges.push([start, values.length - 1]);
  return ranges;
}

function buildCab(frames, doc, controls, curves) {
  const barFull = (doc.settings && isNum(doc.settings.BarFullNumber) && doc.settings.BarFullNumber > 0)
    ? doc.settings.BarFullNumber : DEFAULT_BAR_FULL_NUMBER;
  const where = el("div", {className: "where"});
  const lamps = CAB_LAMPS.map(([column, name, colour]) => {
    const node = el("div", {className: "lamp", dataset: {column}}, el("span", {className: "bulb"}), name);
    node.style.setProperty("--glow", colour);
    return {column, node};
  });
  const bar = (column, name, extraColumn) => {
    const value = el("span", {dataset: {column}});
    const extra = extraColumn ? el("span", {dataset: {column: extraColumn}}) : null;
    const fill = el("div", {className: "fill"});
    const node = el("div", {className: "bar " + (column === "pattern_bar" ? "pattern" : "")},
      el("div", {className: "label"}, el("span", null, name), el("span", null, value, extra ? " (" : "", extra, extra ? " km/h)" : "")),
      el("div", {className: "track"}, fill));
    return {column, extraColumn, value, extra, fill, node};
  };
  const bars = [bar("speed_bar", "speed bar"), bar("pattern_bar", "pattern bar", "pattern_bar_kmh")];
  const cell = (column) => el("td", {className: "value", dataset: {column}});
  const handles = el("table", null,
    el("tr", null, el("td", null, ""), el("td", {className: "value"}, "handle"), el("td", {className: "value"}, "plug-in")),
    ...[["power", "power"], ["brake", "brake"], ["reverser", "reverser"]].map(([key, name]) =>
      el("tr", null, el("td", null, name), cell(key + "_handle"), cell(key + "_out"))));
  const sounds = el("table", null, ...CAB_SOUNDS.map(([column, name]) => el("tr", null, el("td", null, name), cell(column))));
  const struck = el("div", {className: "struck", dataset: {column: "sounds"}});
  const inputs = el("div", {className: "inputs", dataset: {column: "inputs"}});
  const permitted = el("span", {dataset: {column: "permitted_kmh"}});
  const curvesHere = el("table", {className: "curves-here"});
  const curvesHeading = el("h3", {style: {marginTop: "8px"}}, "Curves here: permitted / warning, km/h");
  const node = el("aside", {className: "cab", ariaLabel: "Cab panel at the cursor"},
    el("h3", null, "Cab at the cursor"), where,
    el("div", {className: "lamps"}, lamps.map((lamp) => lamp.node)),
    bars.map((b) => b.node),
    el("div", null, "permitted ", permitted, " km/h"),
    curvesHeading, curvesHere,
    el("h3", {style: {marginTop: "8px"}}, "Handles"), handles,
    el("h3", {style: {marginTop: "8px"}}, "Sounds"), sounds, struck,
    el("h3", {style: {marginTop: "8px"}}, "Calls before this frame"), inputs,
    controls);

  const text = (value, decimals) => (value === null || value === undefined) ? "\u2013" :
    typeof value === "number" && decimals !== undefined ? fmt(value, decimals) : String(value);
  function show(row) {
    node.dataset.frame = String(row);
    where.replaceChildren(
      el("span", {dataset: {column: "time_s"}}, text(frames.at("time_s", row), 3)), " s \u00b7 ",
      el("span", {dataset: {column: "position_m"}}, text(frames.at("position_m", row), 2)), " m \u00b7 ",
      el("span", {dataset: {column: "speed_kmh"}}, text(frames.at("speed_kmh", row), 2)), " km/h",
      el("div", {className: "small"}, "frame " + (row + 1) + " of " + frames.count +
        (doc.frames.every > 1 ? " (one frame in " + doc.frames.every + " kept)" : "")));
    for (const lamp of lamps) {
      const value = frames.at(lamp.column, row);
      lamp.node.dataset.value = value === null ? "" : String(value);
      lamp.node.dataset.on = String(isNum(value) && value !== 0);
      lamp.node.title = lamp.column + " = " + text(value);
    }
    for (const b of bars) {
      const value = frames.at(b.column, row);
      b.value.textContent = text(value);
      if (b.extra) b.extra.textContent = text(frames.at(b.extraColumn, row), 2);
      b.fill.style.width = (isNum(value) ? Math.max(0, Math.min(1, value / barFull)) * 100 : 0) + "%";
    }
    for (const td of node.querySelectorAll("td[data-column]")) {
      const value = frames.at(td.dataset.column, row);
      const words = SOUND_WORDS[String(value)];
      td.textContent = text(value) + (CAB_SOUNDS.some(([c]) => c === td.dataset.column) && words ? " " + words : "");
    }
    permitted.textContent = text(frames.at("permitted_kmh", row), 3);
    // Each target's curves at the train's position: permitted / warning.
    const position = frames.at("position_m", row);
    curvesHere.replaceChildren(...curves.map((curve) => {
      const value = curveValueAt(curve, "permitted", position);
      if (Number.isNaN(value)) return null;
      return el("tr", null, el("td", null, curve.name), el("td", {className: "value"},
        fmt(value, 1) + " / " + fmt(curveValueAt(curve, "warning", position), 1)));
    }).filter(Boolean));
    curvesHeading.hidden = curvesHere.childElementCount === 0;
    const struckNow = frames.at("sounds", row) || "";
    struck.textContent = struckNow ? "struck in this frame: " + struckNow.split(";").join(", ") : "";
    inputs.textContent = (frames.at("inputs", row) || "none").split(";").join(", ");
  }
  return {node, show};
}

function runPage(doc, root) {
  const frames = makeTable(doc.frames);
  const count = frames.count;
  if (!count) {
    root.append(pageHeader(doc, [doc.scenarioFile ? "scenario " + doc.scenarioFile : null], doc.result));
    root.append(el("p", null, "This run has no frames to show."));
    return;
  }
  const time = frames.number("time_s");
  const position = frames.number("position_m");
  const furthest = furthestPositions(position);
  const layout = doc.layout || {};
  const curves = decodeCurves(doc.curves);
  const findings = doc.findings || [];
  const expectations = doc.expectations || [];
  const events = doc.events || [];
  const endTime = time[count - 1];
  const startPosition = furthest[0];
  const endPosition = furthest[count - 1];
  const rolledBack = position.some((p, i) => p < furthest[i] - 0.5);

  // The distance axis spans every signal, target and layout item, also
  // those the train never reached, besides the run itself.
  const positions = layoutPositions(layout).concat([startPosition, endPosition]);
  const distanceRange = extent(positions);
  const pad = Math.max(10, (distanceRange[1] - distanceRange[0]) * 0.02);
  distanceRange[0] -= pad;
  distanceRange[1] += pad;

  const mappings = {
    distance: Object.assign((p) => p, {first: distanceRange[0], last: distanceRange[1], clamp: (p) => p}),
    time: Object.assign((p) => {
      if (!count || p < startPosition - 1e-6 || p > endPosition + 1e-6) return null;
      return time[Math.min(count - 1, lowerBound(furthest, p))];
    }, {first: 0, last: endTime}),
  };
  mappings.time.clamp = (p) => (p < startPosition ? 0 : p > endPosition ? endTime : mappings.time(p));

  const state = {mode: "distance", pinned: 0, hovering: false, syncing: false, playing: false, rate: 1};
  const visibleCurves = {permitted: true, warning: true, release: false};
  const brakeRanges = onRanges(frames, "brake_lamp");
  const approachRanges = onRanges(frames, "approach_lamp");
  const releaseRanges = onRanges(frames, "release_lamp");
  const notchTop = Math.max(1, ...["brake_out", "power_out", "brake_handle", "power_handle"].map((c) => {
    const values = frames.number(c);
    let top = 0;
    for (let i = 0; i < values.length; i++) if (values[i] > top) top = values[i];
    return top;
  }));
  const speedValues = frames.number("speed_kmh");
  const permittedValues = frames.number("permitted_kmh");
  let speedTop = 10;
  for (let i = 0; i < count; i++) {
    if (speedValues[i] > speedTop) speedTop = speedValues[i];
    if (permittedValues[i] > speedTop) speedTop = permittedValues[i];
  }
  for (const item of layout.lineSpeeds || []) if (item.speedKmh > speedTop) speedTop = item.speedKmh;
  const chartSeries = {
    speed: Array.from(speedValues),
    permitted: withGaps(permittedValues),
    patternBar: withGaps(frames.number("pattern_bar_kmh")),
    brakeOut: changesOnly(frames.number("brake_out")),
    powerOut: changesOnly(frames.number("power_out")),
    brakeHandle: changesOnly(frames.number("brake_handle")),
    powerHandle: changesOnly(frames.number("power_handle")),
  };

  // Header and page frame.
  const sweepRun = doc.sweepRun;
  const subtitle = [
    doc.scenarioFile ? "scenario " + doc.scenarioFile : null,
    doc.plugin ? "plug-in: " + doc.plugin : null,
    count + " frames, " + fmt(endTime, 1) + " s, " + fmt(startPosition, 1) + " to " + fmt(endPosition, 1) + " m",
  ];
  root.append(pageHeader(doc, subtitle, doc.result));
  if (sweepRun) {
    const values = (sweepRun.values || []).map((v) => v.column + "=" + v.value).join(" ");
    root.append(el("p", {className: "note sweep-run", dataset: {run: String(sweepRun.run)}},
      "Run " + sweepRun.run + " of the sweep " + (sweepRun.sweep || "") + ": " + values +
      (doc.frames.every > 1 ? "; one frame in " + doc.frames.every + " kept" : "")));
  }

  // Toolbar: the x axis, zoom, curves shown.
  const modeButtons = {};
  for (const mode of ["distance", "time"]) {
    modeButtons[mode] = el("button", {type: "button", ariaPressed: String(mode === state.mode), dataset: {mode},
      onclick: () => setMode(mode)}, mode);
  }
  const curveToggles = Object.keys(visibleCurves).map((key) => el("label", null,
    el("input", {type: "checkbox", checked: visibleCurves[key], onchange: (event) => {
      visibleCurves[key] = event.target.checked;
      chart.redraw(false);
    }}), " " + key));
  let zoom = null;
  root.append(el("div", {className: "toolbar"},
    el("span", {className: "group"}, "x axis", modeButtons.distance, modeButtons.time),
    zoomButtons(() => zoom),
    el("span", {className: "group"}, "curves", curveToggles),
    el("span", {className: "small"}, "wheel: zoom \u00b7 shift+wheel: pan \u00b7 drag: zoom to a range \u00b7 click: put the cursor \u00b7 \u2190 \u2192: step a frame \u00b7 " +
      "bands: brake demand (red), approach lamp (top), release switch (bottom)")));

  // The cab panel and the replay.
  const playButton = el("button", {type: "button", ariaPressed: "false", onclick: () => setPlaying(!state.playing)}, "\u25b6 play");
  const rateButtons = PLAY_RATES.map((rate) => el("button", {type: "button", ariaPressed: String(rate === state.rate), dataset: {rate: String(rate)},
    onclick: () => {
      state.rate = rate;
      rateButtons.forEach((b) => b.setAttribute("aria-pressed", String(b.dataset.rate === String(rate))));
    }}, rate + "x"));
  const cab = buildCab(frames, doc, el("div", {className: "play"}, playButton, rateButtons), curves);
  const chartBox = el("div", {className: "chart"});
  const strip = layoutStrip(layout, findings, expectations);
  const charts = el("div", {className: "charts"}, chartBox, strip.node,
    rolledBack ? el("p", {className: "note"}, "The train rolled back in this run: against distance each frame stands at the furthest position reached so far; the time axis shows the roll.") : null);
  const workbench = el("div", {className: "workbench", tabIndex: 0}, charts, cab.node);
  root.append(workbench);

  // Lists.
  const eventRows = [];
  root.append(section("Events",
    events.length ? el("table", {className: "list events"},
      el("thead", null, el("tr", null, ["time s", "position m", "speed km/h", "event", "detail"].map((t) => el("th", null, t)))),
      el("tbody", null, events.map((event, index) => {
        const row = el("tr", {className: "clickable", dataset: {frame: String(event.frame), kind: event.kind || ""},
          onclick: () => pin(event.frame, true)},
        el("td", {className: "num"}, el("a", {href: "#", onclick: (e) => e.preventDefault()}, fmt(event.timeS, 3))),
        el("td", {className: "num"}, fmt(event.positionM, 2)),
        el("td", {className: "num"}, fmt(event.speedKmh, 2)),
        el("td", null, event.kind || ""),
        el("td", null, event.detail || ""));
        eventRows[index] = row;
        return row;
      }))) : el("p", null, "No events.")));
  root.append(expectationsSection(expectations, (range) => showRange(range)));
  root.append(findingsSection(findings, (positionM) => {
    const x = mappings[state.mode](positionM);
    if (x !== null) zoom.show(x);
  }));
  const summary = summaryBlock(doc.summary);
  if (summary) root.append(summary);

  // The chart.
  let chart = null;
  let widthKeeper = null;
  function xData() {
    return state.mode === "distance" ? furthest : time;
  }
  function makeChart() {
    const mapX = mappings[state.mode];
    // The legend reads the notch of the frame, also between changes.
    const notchSeries = (label, column, colour, show, dash) => ({
      label, scale: "notch", stroke: colour, width: 1.2, show, dash, spanGaps: true,
      paths: uPlot.paths.stepped({align: 1}),
      value: (u, v, seriesIndex, index) => (index === null || index === undefined ? "\u2013" : String(frames.at(column, index))),
    });
    const speedSeries = (label, colour, show, dash) => ({label, stroke: colour, width: 1.5, show, dash,
      value: (u, v) => fmt(v, 2)});
    const options = {
      width: Math.max(320, chartBox.clientWidth || 900),
      height: CHART_HEIGHT,
      scales: {
        x: {time: false},
        y: {range: [0, Math.ceil(speedTop * 1.08 / 10) * 10]},
        notch: {range: [0, notchTop * 2.6]},
      },
      axes: [
        {label: state.mode === "distance" ? "position (m)" : "run time (s)"},
        {label: "km/h"},
        {scale: "notch", side: 1, label: "notch", grid: {show: false}, incrs: [1, 2, 5, 10]},
      ],
      series: [
        {label: state.mode === "distance" ? "position m" : "time s", value: (u, v) => fmt(v, state.mode === "distance" ? 1 : 3)},
        speedSeries("speed km/h", COLOURS.speed, true),
        speedSeries("permitted km/h (plug-in)", COLOURS.permitted, true),
        speedSeries("pattern bar km/h", COLOURS.patternBar, false, [4, 3]),
        notchSeries("brake out", "brake_out", COLOURS.brake, true),
        notchSeries("power out", "power_out", COLOURS.power, true),
        notchSeries("brake handle", "brake_handle", COLOURS.handle, false, [3, 3]),
        notchSeries("power handle", "power_handle", COLOURS.handle, false, [1, 3]),
      ],
      cursor: {
        drag: {x: true, y: false},
        points: {size: 6},
        dataIdx: (u, seriesIndex, index) => (state.syncing ? state.pinned : index),
      },
      legend: {live: true},
      hooks: {
        drawClear: [(u) => drawInPlot(u, (ctx, toX) => {
          const xs = xData();
          const height = u.bbox.height / (u.pxRatio || 1);
          ctx.fillStyle = COLOURS.brakeBand;
          for (const [from, to] of brakeRanges) ctx.fillRect(toX(xs[from]), 0, Math.max(1, toX(xs[to]) - toX(xs[from])), height);
          ctx.fillStyle = COLOURS.approachBand;
          for (const [from, to] of approachRanges) ctx.fillRect(toX(xs[from]), 0, Math.max(1, toX(xs[to]) - toX(xs[from])), 5);
          ctx.fillStyle = COLOURS.releaseBand;
          for (const [from, to] of releaseRanges) ctx.fillRect(toX(xs[from]), height - 5, Math.max(1, toX(xs[to]) - toX(xs[from])), 5);
        })],
        draw: [(u) => drawInPlot(u, (ctx, toX, toY) => {
          const height = u.bbox.height / (u.pxRatio || 1);
          drawLayoutLines(ctx, toX, height, layout, findings, mapX);
          drawLineSpeed(ctx, toX, toY, layout.lineSpeeds, mapX, distanceRange[1]);
          drawCurves(ctx, toX, toY, curves, mapX, visibleCurves);
          drawEventMarks(ctx, toX, toY, events, xData(), speedValues);
        })],
        setScale: [(u, key) => { if (key === "x") renderStrip(u); }],
        setCursor: [(u) => {
          if (state.syncing || !state.hovering) return;
          const index = u.cursor.idx;
          if (index !== null && index !== undefined) showRow(index);
        }],
      },
    };
    const data = [xData(), chartSeries.speed, chartSeries.permitted, chartSeries.patternBar,
      chartSeries.brakeOut, chartSeries.powerOut, chartSeries.brakeHandle, chartSeries.powerHandle];
    if (chart) {
      widthKeeper.disconnect();
      chart.destroy();
    }
    chartBox.replaceChildren();
    chart = new uPlot(options, data, chartBox);
    const full = state.mode === "distance" ? distanceRange : [0, Math.max(endTime, 1e-3)];
    zoom = attachZoom(chart, full);
    zoom.reset();
    chart.over.addEventListener("mouseenter", () => { state.hovering = true; });
    chart.over.addEventListener("mouseleave", () => {
      state.hovering = false;
      showRow(state.pinned);
      placeCursor();
    });
    chart.over.addEventListener("click", () => {
      const index = chart.cursor.idx;
      if (index !== null && index !== undefined) pin(index, false);
    });
    widthKeeper = keepWidth(chart, chartBox, CHART_HEIGHT, () => renderStrip(chart));
    renderStrip(chart);
    placeCursor();
  }

  function renderStrip(u) {
    const positionAtTime = (t) => furthest[Math.min(count - 1, Math.max(0, lowerBound(time, t)))];
    strip.render(u, mappings[state.mode], state.mode === "time" ? (t) => t : positionAtTime);
  }

  // Puts uPlot's cursor on the pinned frame, keeping the frame even where
  // several frames share one x (a standstill against distance).
  function placeCursor() {
    if (!chart) return;
    const x = xData()[state.pinned];
    const left = chart.valToPos(x, "x");
    const top = chart.valToPos(chartSeries.speed[state.pinned], "y");
    state.syncing = true;
    chart.setCursor({left, top});
    state.syncing = false;
  }

  function showRow(row) {
    cab.show(row);
    strip.setTime(time[row]);
  }

  function pin(row, bringIntoView) {
    if (!count) return;
    state.pinned = Math.max(0, Math.min(count - 1, row));
    showRow(state.pinned);
    if (bringIntoView) zoom.show(xData()[state.pinned]);
    placeCursor();
    eventRows.forEach((r) => r.classList.toggle("current", Number(r.dataset.frame) === state.pinned));
  }

  function setMode(mode) {
    if (mode === state.mode) return;
    state.mode = mode;
    for (const [key, button] of Object.entries(modeButtons)) button.setAttribute("aria-pressed", String(key === mode));
    makeChart();
    pin(state.pinned, true);
  }

  function showRange(range) {
    if (!range) return;
    const mapX = mappings[state.mode];
    let from = range.from;
    let to = range.to;
    if (range.unit === "s" && state.mode === "distance") {
      from = furthest[Math.min(count - 1, lowerBound(time, from))];
      to = furthest[Math.min(count - 1, lowerBound(time, to))];
    } else if (range.unit === "m" && state.mode === "time") {
      from = mapX.clamp(from);
      to = mapX.clamp(to);
    }
    if (isNum(from) && isNum(to) && to > from) {
      const margin = (to - from) * 0.1;
      chart.setScale("x", {min: from - margin, max: to + margin});
    }
  }

  // The replay: run time advances at the chosen rate from the cursor on.
  let lastTick = 0;
  let playTime = 0;
  function setPlaying(playing) {
    state.playing = playing;
    playButton.textContent = playing ? "\u275a\u275a pause" : "\u25b6 play";
    playButton.setAttribute("aria-pressed", String(playing));
    if (playing) {
      if (state.pinned >= count - 1) pin(0, true);
      playTime = time[state.pinned];
      lastTick = performance.now();
      requestAnimationFrame(tick);
    }
  }
  function tick(now) {
    if (!state.playing) return;
    playTime += (now - lastTick) / 1000 * state.rate;
    lastTick = now;
    const row = Math.min(count - 1, Math.max(state.pinned, lastAtOrBefore(time, playTime)));
    if (row !== state.pinned) {
      const x = xData()[row];
      if (x > chart.scales.x.max) {
        const width = chart.scales.x.max - chart.scales.x.min;
        chart.setScale("x", {min: x - width * 0.1, max: x + width * 0.9});
      }
      pin(row, false);
    }
    if (row >= count - 1) setPlaying(false);
    else requestAnimationFrame(tick);
  }

  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (target && (target.tagName === "INPUT" || target.tagName === "SELECT" || target.tagName === "TEXTAREA")) return;
    const steps = {ArrowRight: 1, ArrowLeft: -1};
    if (event.key in steps) {
      event.preventDefault();
      pin(state.pinned + steps[event.key] * (event.shiftKey ? 100 : 1), true);
    } else if (event.key === "Home") {
      pin(0, true);
    } else if (event.key === "End") {
      pin(count - 1, true);
    }
  });

  makeChart();
  pin(0, false);
}

// Events on the speed line: interventions as red triangles, standstills
// as squares, a signal passed at stop as a cross with its name, the rest
// as dots.
const EVENT_MARKS = {
  "brake-demand": ["triangle", "#d62728"],
  "full-service": ["triangle", "#d62728"],
  "emergency": ["triangle", "#7f0000"],
  "vigilance-trip": ["triangle", "#7f0000"],
  "stop": ["square", "#1d2430"],
  "approach": ["dot", "#f4a30b"],
  "vigilance-warning": ["dot", "#ff9800"],
  "signal-passed-at-stop": ["cross", "#d62728"],
};

function drawEventMarks(ctx, toX, toY, events, xs, speed) {
  ctx.lineWidth = 2;
  ctx.font = "bold 11px sans-serif";
  for (const event of events) {
    const row = event.frame;
    if (!(row >= 0 && row < xs.length)) continue;
    const [shape, colour] = EVENT_MARKS[event.kind] || ["dot", "#7f7f7f"];
    const x = toX(xs[row]);
    const y = toY(speed[row]);
    ctx.fillStyle = colour;
    ctx.strokeStyle = colour;
    ctx.beginPath();
    if (shape === "triangle") {
      ctx.moveTo(x - 5, y - 9);
      ctx.lineTo(x + 5, y - 9);
      ctx.lineTo(x, y - 2);
      ctx.fill();
    } else if (shape === "square") {
      ctx.fillRect(x - 3, y - 3, 6, 6);
    } else if (shape === "cross") {
      ctx.moveTo(x - 6, y - 6);
      ctx.lineTo(x + 6, y + 6);
      ctx.moveTo(x + 6, y - 6);
      ctx.lineTo(x - 6, y + 6);
      ctx.stroke();
      ctx.fillText("passed " + (event.detail || "a signal") + " at stop", x + 8, y - 8);
    } else {
      ctx.arc(x, y, 2.5, 0, 2 * Math.PI);
      ctx.fill();
    }
  }
}

function expectationsSection(expectations, showRange) {
  if (!expectations.length) return section("Expectations", el("p", null, "The scenario states none."));
  const met = expectations.filter((e) => e.met).length;
  return section("Expectations (" + met + " of " + expectations.length + " met)",
    el("table", {className: "list expectations"},
      el("thead", null, el("tr", null, ["result", "line", "expectation", "measured", ""].map((t) => el("th", null, t)))),
      el("tbody", null, expectations.map((e) => el("tr", {dataset: {met: String(Boolean(e.met))}},
        el("td", {className: e.met ? "met" : "missed"}, e.met ? "met" : "NOT MET"),
        el("td", {className: "num"}, isNum(e.line) ? String(e.line) : ""),
        el("td", null, e.text || ""),
        el("td", null, e.measured || ""),
        el("td", null, e.range ? el("button", {type: "button", onclick: () => showRange(e.range)}, "show") : null))))));
}
