// The sweep page: a heatmap over two axes the reader picks, every other
// axis fixed at a value or at its worst; the margin chart of the same
// choice; a click on a cell opens that cell's worst run.

const HEATMAP = {left: 120, right: 16, top: 12, bottom: 54, maxCellWidth: 72, maxCellHeight: 34, minCellHeight: 8, maxHeight: 460};
const MARGIN_CHART_LINES = 12;
const NO_AXIS = -1;

function measureWords(measure) {
  return measure.kind === "overspeed"
    ? "top overspeed " + (measure.subject || "") + " (km/h)"
    : "smallest margin before " + (measure.subject || "") + " (m)";
}

// Is a value worse than another for this measure (NaN is never worse)?
function worseThan(measure, value, than) {
  if (Number.isNaN(value)) return false;
  if (Number.isNaN(than)) return true;
  return measure.worst === "max" ? value > than : value < than;
}

// A pass at stop (margin below 0) or an overspeed beyond the tolerance.
function isBad(measure, value) {
  if (Number.isNaN(value)) return false;
  if (isNum(measure.badBelow)) return value < measure.badBelow;
  if (isNum(measure.badAbove)) return value > measure.badAbove;
  return false;
}

function cellColour(measure, value) {
  if (Number.isNaN(value)) return "#e3e6ea";
  if (isBad(measure, value)) return "#d62728";
  if (isNum(measure.warnBelow) && value < measure.warnBelow) return "#fdd835";
  if (isNum(measure.warnAbove) && value > measure.warnAbove) return "#fdd835";
  if (measure.worst === "min") {
    // Greens, darker the larger the margin, up to 100 m.
    const share = Math.max(0, Math.min(1, (value - (measure.warnBelow || 0)) / 100));
    const light = [199, 233, 192];
    const dark = [35, 139, 69];
    const mix = light.map((c, i) => Math.round(c + (dark[i] - c) * share));
    return "rgb(" + mix.join(",") + ")";
  }
  return "#74c476";
}

function sweepPage(doc, root) {
  const axes = doc.axes || [];
  const measures = doc.measures || [];
  const cells = doc.cells || {};
  const hasRows = Boolean(doc.rows && doc.rows.count);
  const rows = hasRows ? makeTable(doc.rows) : null;
  const pages = new Map();
  for (const kept of doc.keptRuns || []) {
    const href = safeHref(kept.page);
    if (href && isNum(kept.run)) pages.set(kept.run, href);
  }
  const keptValues = new Map((doc.keptRuns || []).map((kept) => [kept.run, kept.values]));
  const runWords = (run) => {
    if (!hasRows) {
      const values = keptValues.get(run);
      return values ? Object.entries(values).map(([column, value]) => column + "=" + value).join(" ") : "";
    }
    const runs = rows.number("run");
    const index = lowerBound(runs, run);
    if (runs[index] !== run) return "";
    return axes.map((axis) => {
      const value = rows.number(axis.column)[index];
      return axis.column + "=" + (isNum(value) ? axis.values[value] : "?");
    }).join(" ");
  };

  root.append(pageHeader(doc, [doc.sweepFile ? "sweep " + doc.sweepFile : null, doc.scenarioFile ? "scenario " + doc.scenarioFile : null,
    doc.runs + " run(s)" + (doc.combinations > doc.runs ? " of " + doc.combinations + " combinations" : "") +
    (isNum(doc.frames) ? ", " + doc.frames + " frames" : "")], doc.result));
  root.append(el("p", {className: "note"}, "Axes: " + axes.map((axis) =>
    axis.name + " (" + axis.values.length + " value" + (axis.values.length === 1 ? "" : "s") + (axis.unit ? ", " + axis.unit : "") + ")").join("; ")));

  if (!measures.length || !axes.length) {
    root.append(el("p", null, "This sweep has no signal or limit to show."));
    const summary = summaryBlock(doc.summary);
    if (summary) root.append(summary);
    return;
  }

  // The choice: measure, x and y axes, and every other axis.
  const byValues = axes.map((axis, index) => index).sort((a, b) => axes[b].values.length - axes[a].values.length || a - b);
  const choice = {
    measure: 0,
    x: byValues[0],
    y: byValues.length > 1 && axes[byValues[1]].values.length > 1 ? byValues[1] : NO_AXIS,
    fixed: axes.map(() => NO_AXIS),
  };
  const option = (value, text, selected) => el("option", {value: String(value), selected}, text);
  const measureSelect = el("select", {name: "measure", onchange: () => { choice.measure = Number(measureSelect.value); redraw(); }},
    measures.map((m, i) => option(i, measureWords(m), i === choice.measure)));
  const xSelect = el("select", {name: "x", onchange: () => { choice.x = Number(xSelect.value); syncAxes("x"); redraw(); }},
    axes.map((a, i) => option(i, a.name, i === choice.x)));
  const ySelect = el("select", {name: "y", onchange: () => { choice.y = Number(ySelect.value); syncAxes("y"); redraw(); }},
    [option(NO_AXIS, "(none)", choice.y === NO_AXIS)].concat(axes.map((a, i) => option(i, a.name, i === choice.y))));
  const otherSelects = axes.map((axis, index) => {
    const select = el("select", {name: "fixed-" + index, disabled: !hasRows,
      title: hasRows ? "" : "Too many runs to keep every row: each cell shows the worst over the other axes",
      onchange: () => { choice.fixed[index] = Number(select.value); redraw(); }},
    [option(NO_AXIS, "worst", true)].concat(axis.values.map((value, i) => option(i, String(value) + (axis.unit ? " " + axis.unit : ""), false))));
    return el("label", {dataset: {axis: String(index)}}, axis.name, select);
  });
  const othersBox = el("div", {className: "controls others"});
  root.append(el("h2", null, "Heatmap"));
  root.append(el("div", {className: "controls"},
    el("label", null, "colour: the worst", measureSelect),
    el("label", null, "x axis", xSelect),
    el("label", null, "y axis", ySelect)));
  root.append(othersBox);
  function syncAxes(changed) {
    if (choice.x === choice.y) {
      if (changed === "x") choice.y = NO_AXIS;
      else choice.x = axes.findIndex((a, i) => i !== choice.y);
      xSelect.value = String(choice.x);
      ySelect.value = String(choice.y);
    }
  }

  const canvas = el("canvas", {className: "heatmap", role: "img", ariaLabel: "Heatmap"});
  const tip = el("div", {className: "tip"});
  const info = el("div", {className: "info"});
  const legend = el("div", {className: "legend-scale"});
  const marginBox = el("div", {className: "chart"});
  root.append(el("div", {className: "heatmap-wrap"}, canvas, tip), legend, info);
  root.append(section("Margin chart", el("p", {className: "note"},
    "The same worst values as lines: one line per value of the y axis (up to " + MARGIN_CHART_LINES + ")."), marginBox));
  root.append(keptRunsSection());
  const summary = summaryBlock(doc.summary);
  if (summary) root.append(summary);

  // The cells of the current choice: worst value, its run, the number of
  // runs and of bad runs in each, row-major from the top y value.
  function compute() {
    const measure = measures[choice.measure];
    const nx = axes[choice.x].values.length;
    const ny = choice.y === NO_AXIS ? 1 : axes[choice.y].values.length;
    const result = {measure, nx, ny, worst: new Float64Array(nx * ny).fill(NaN), run: new Float64Array(nx * ny).fill(NaN),
      runs: new Float64Array(nx * ny), bad: new Float64Array(nx * ny)};
    const anyFixed = choice.fixed.some((value, index) => value !== NO_AXIS && index !== choice.x && index !== choice.y);
    if (hasRows) {
      const values = rows.number(measure.id);
      const runNumbers = rows.number("run");
      const xIndex = rows.number(axes[choice.x].column);
      const yIndex = choice.y === NO_AXIS ? null : rows.number(axes[choice.y].column);
      const fixed = anyFixed ? choice.fixed.map((value, index) =>
        (value === NO_AXIS || index === choice.x || index === choice.y ? null : {value, column: rows.number(axes[index].column)}))
        .filter(Boolean) : [];
      for (let r = 0; r < rows.count; r++) {
        let keep = true;
        for (const f of fixed) if (f.column[r] !== f.value) { keep = false; break; }
        if (!keep) continue;
        const k = (yIndex ? yIndex[r] : 0) * nx + xIndex[r];
        result.runs[k]++;
        const value = values[r];
        if (isBad(measure, value)) result.bad[k]++;
        if (worseThan(measure, value, result.worst[k])) {
          result.worst[k] = value;
          result.run[k] = runNumbers[r];
        }
      }
      return result;
    }
    // Without rows: the stored worst of each axis or pair of axes.
    const stored = cells[measure.id] || {};
    if (choice.y === NO_AXIS) {
      const single = (stored.single || {})[String(choice.x)];
      if (single) for (let i = 0; i < nx; i++) copyCell(result, i, single, i);
      return result;
    }
    const a = Math.min(choice.x, choice.y);
    const b = Math.max(choice.x, choice.y);
    const pair = (stored.pairs || {})[a + "," + b];
    if (!pair) return result;
    const nb = axes[b].values.length;
    for (let yi = 0; yi < ny; yi++) {
      for (let xi = 0; xi < nx; xi++) {
        const ai = choice.x === a ? xi : yi;
        const bi = choice.x === a ? yi : xi;
        copyCell(result, yi * nx + xi, pair, ai * nb + bi);
      }
    }
    return result;
  }
  function copyCell(result, k, stored, index) {
    const value = stored.worst[index];
    result.worst[k] = value === null || value === undefined ? NaN : value;
    result.run[k] = isNum(stored.run[index]) ? stored.run[index] : NaN;
    result.runs[k] = stored.runs[index] || 0;
    result.bad[k] = stored.bad[index] || 0;
  }

  let current = null;
  let geometry = null;
  let marginChart = null;
  function redraw() {
    for (const label of otherSelects) {
      const index = Number(label.dataset.axis);
      label.hidden = index === choice.x || index === choice.y;
    }
    othersBox.replaceChildren(el("span", {className: "small"}, "other axes:"), ...otherSelects.filter((l) => !l.hidden));
    current = compute();
    drawHeatmap();
    drawMarginChart();
    info.textContent = "";
  }

  function drawHeatmap() {
    const {nx, ny, measure} = current;
    const width = Math.max(360, canvas.parentElement.clientWidth || 900);
    const plotWidth = width - HEATMAP.left - HEATMAP.right;
    const cellWidth = Math.min(HEATMAP.maxCellWidth, plotWidth / nx);
    const cellHeight = Math.max(HEATMAP.minCellHeight, Math.min(HEATMAP.maxCellHeight, HEATMAP.maxHeight / ny));
    const height = HEATMAP.top + ny * cellHeight + HEATMAP.bottom;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    canvas.style.width = width + "px";
    canvas.style.height = height + "px";
    geometry = {cellWidth, cellHeight, left: HEATMAP.left, top: HEATMAP.top};
    Object.assign(canvas.dataset, {cols: String(nx), rows: String(ny), cells: String(nx * ny),
      plotLeft: String(HEATMAP.left), plotTop: String(HEATMAP.top), cellWidth: String(cellWidth), cellHeight: String(cellHeight)});
    const ctx = canvas.getContext("2d");
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.font = "11px sans-serif";
    ctx.textBaseline = "middle";
    const decimals = measure.kind === "overspeed" ? 1 : 1;
    for (let yi = 0; yi < ny; yi++) {
      for (let xi = 0; xi < nx; xi++) {
        const k = yi * nx + xi;
        const x = HEATMAP.left + xi * cellWidth;
        // The first y value at the bottom, as on a chart.
        const y = HEATMAP.top + (ny - 1 - yi) * cellHeight;
        ctx.fillStyle = cellColour(measure, current.worst[k]);
        ctx.fillRect(x, y, cellWidth - 1, cellHeight - 1);
        if (cellWidth >= 36 && cellHeight >= 14 && !Number.isNaN(current.worst[k])) {
          ctx.fillStyle = isBad(measure, current.worst[k]) ? "#fff" : "#1d2430";
          ctx.textAlign = "center";
          ctx.fillText(fmt(current.worst[k], decimals), x + cellWidth / 2, y + cellHeight / 2);
        }
      }
    }
    // Axis values, thinned so that they do not overprint.
    ctx.fillStyle = "#1d2430";
    ctx.textAlign = "center";
    const xAxis = axes[choice.x];
    const xEvery = Math.max(1, Math.ceil(40 / cellWidth));
    for (let xi = 0; xi < nx; xi += xEvery) {
      ctx.fillText(String(xAxis.values[xi]), HEATMAP.left + (xi + 0.5) * cellWidth, HEATMAP.top + ny * cellHeight + 12);
    }
    ctx.fillText(xAxis.name + (xAxis.unit ? " (" + xAxis.unit + ")" : ""), HEATMAP.left + nx * cellWidth / 2, HEATMAP.top + ny * cellHeight + 34);
    ctx.textAlign = "right";
    if (choice.y !== NO_AXIS) {
      const yAxis = axes[choice.y];
      const yEvery = Math.max(1, Math.ceil(14 / cellHeight));
      for (let yi = 0; yi < ny; yi += yEvery) {
        ctx.fillText(String(yAxis.values[yi]), HEATMAP.left - 6, HEATMAP.top + (ny - 1 - yi + 0.5) * cellHeight);
      }
      ctx.save();
      ctx.translate(14, HEATMAP.top + ny * cellHeight / 2);
      ctx.rotate(-Math.PI / 2);
      ctx.textAlign = "center";
      ctx.fillText(yAxis.name + (yAxis.unit ? " (" + yAxis.unit + ")" : ""), 0, 0);
      ctx.restore();
    } else {
      ctx.fillText("all runs", HEATMAP.left - 6, HEATMAP.top + cellHeight / 2);
    }
    const scale = measure.kind === "overspeed"
      ? [["#74c476", "none"], ["#fdd835", "over the limit"], ["#d62728", "beyond the tolerance"], ["#e3e6ea", "no run entered it"]]
      : [["rgb(35,139,69)", "margin 100 m or more"], ["rgb(199,233,192)", "margin " + (measure.warnBelow || 0) + " m"],
        ["#fdd835", "under " + (measure.warnBelow || 0) + " m"], ["#d62728", "passed at stop"], ["#e3e6ea", "no run reached it"]];
    legend.replaceChildren(...scale.map(([colour, words]) => {
      const swatch = el("span", null, words);
      swatch.style.setProperty("--swatch", colour);
      return swatch;
    }));
  }

  function cellAt(event) {
    if (!geometry) return null;
    const box = canvas.getBoundingClientRect();
    const xi = Math.floor((event.clientX - box.left - geometry.left) / geometry.cellWidth);
    const row = Math.floor((event.clientY - box.top - geometry.top) / geometry.cellHeight);
    const yi = current.ny - 1 - row;
    if (xi < 0 || xi >= current.nx || yi < 0 || yi >= current.ny) return null;
    return {xi, yi, k: yi * current.nx + xi};
  }

  function describe(cell) {
    const {measure} = current;
    const xAxis = axes[choice.x];
    const lines = [xAxis.name + " " + xAxis.values[cell.xi] + (xAxis.unit ? " " + xAxis.unit : "")];
    if (choice.y !== NO_AXIS) {
      const yAxis = axes[choice.y];
      lines.push(yAxis.name + " " + yAxis.values[cell.yi] + (yAxis.unit ? " " + yAxis.unit : ""));
    }
    const worst = current.worst[cell.k];
    const run = current.run[cell.k];
    lines.push(measureWords(measure) + ": " + fmt(worst, 2) + (isNum(run) ? " in run " + run : ""));
    lines.push(current.runs[cell.k] + " run(s), " + current.bad[cell.k] + (measure.kind === "overspeed" ? " beyond the tolerance" : " passed at stop"));
    if (isNum(run)) {
      const words = runWords(run);
      if (words) lines.push(words);
      lines.push(pages.has(run) ? "click: open run " + run : "no trace kept for run " + run);
    }
    return lines.join("\n");
  }

  canvas.addEventListener("mousemove", (event) => {
    const cell = cellAt(event);
    if (!cell) {
      tip.style.display = "none";
      return;
    }
    tip.textContent = describe(cell);
    tip.style.display = "block";
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left + 14;
    tip.style.left = Math.min(x, box.width - 260) + "px";
    tip.style.top = (event.clientY - box.top + 14) + "px";
    const run = current.run[cell.k];
    info.dataset.run = isNum(run) ? String(run) : "";
    info.textContent = describe(cell).split("\n").join(" \u00b7 ");
  });
  canvas.addEventListener("mouseleave", () => { tip.style.display = "none"; });
  canvas.addEventListener("click", (event) => {
    const cell = cellAt(event);
    if (!cell) return;
    const run = current.run[cell.k];
    if (!isNum(run)) return;
    info.dataset.run = String(run);
    if (pages.has(run)) {
      window.location.href = pages.get(run);
    } else {
      info.textContent = "Run " + run + (runWords(run) ? " (" + runWords(run) + ")" : "") +
        ": no trace of this run is kept in the report; the page keeps the worst runs only.";
    }
  });

  function drawMarginChart() {
    const {nx, ny, measure} = current;
    const xAxis = axes[choice.x];
    const xs = xAxis.values.map(Number);
    const numeric = xs.every(isNum) && xs.every((x, i) => i === 0 || x > xs[i - 1]);
    const xData = numeric ? xs : xs.map((x, i) => i);
    const lineRows = [];
    if (ny <= MARGIN_CHART_LINES) {
      for (let yi = 0; yi < ny; yi++) lineRows.push(yi);
    } else {
      for (let i = 0; i < MARGIN_CHART_LINES; i++) lineRows.push(Math.round(i * (ny - 1) / (MARGIN_CHART_LINES - 1)));
    }
    const series = [{label: xAxis.name, value: (u, v) => (v === null || v === undefined ? "\u2013"
      : numeric ? String(v) : String(xAxis.values[v] !== undefined ? xAxis.values[v] : ""))}];
    const data = [xData];
    lineRows.forEach((yi, n) => {
      const label = choice.y === NO_AXIS ? "all runs" : axes[choice.y].name + " " + axes[choice.y].values[yi];
      series.push({label, stroke: TARGET_HUES[n % TARGET_HUES.length], width: 1.5, points: {size: 5},
        value: (u, v) => fmt(v, 2)});
      const values = [];
      for (let xi = 0; xi < nx; xi++) {
        const value = current.worst[yi * nx + xi];
        values.push(Number.isNaN(value) ? null : value);
      }
      data.push(values);
    });
    if (marginChart) marginChart.destroy();
    marginChart = new uPlot({
      width: Math.max(320, marginBox.clientWidth || 900),
      height: 300,
      scales: {x: {time: false}},
      axes: [{label: xAxis.name + (xAxis.unit ? " (" + xAxis.unit + ")" : ""),
        values: numeric ? undefined : (u, ticks) => ticks.map((t) => (xAxis.values[t] !== undefined ? String(xAxis.values[t]) : ""))},
      {label: measureWords(measure)}],
      series,
      hooks: {
        draw: [(u) => drawInPlot(u, (ctx, toX, toY) => {
          const bound = isNum(measure.badBelow) ? measure.badBelow : measure.badAbove;
          if (!isNum(bound)) return;
          ctx.strokeStyle = COLOURS.error;
          ctx.setLineDash([4, 4]);
          ctx.beginPath();
          ctx.moveTo(0, toY(bound));
          ctx.lineTo(u.bbox.width / (u.pxRatio || 1), toY(bound));
          ctx.stroke();
          ctx.setLineDash([]);
        })],
      },
    }, data, marginBox);
  }

  function keptRunsSection() {
    const kept = (doc.keptRuns || []).filter((k) => safeHref(k.page));
    if (!kept.length) return section("Runs kept with their traces", el("p", null, "None."));
    return section("Runs kept with their traces", el("table", {className: "list kept"},
      el("thead", null, el("tr", null, ["run", "values", "why", ""].map((t) => el("th", null, t)))),
      el("tbody", null, kept.map((k) => el("tr", null,
        el("td", {className: "num"}, String(k.run)),
        el("td", null, runWords(k.run)),
        el("td", null, k.why || ""),
        el("td", null, link(k.page, "open")))))));
  }

  let drawnWidth = 0;
  new ResizeObserver(() => {
    const width = canvas.parentElement.clientWidth;
    if (current && width !== drawnWidth) {
      drawnWidth = width;
      drawHeatmap();
    }
  }).observe(canvas.parentElement);
  redraw();
}
