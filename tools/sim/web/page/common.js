// What every page kind shares: the data document, safe DOM building,
// columns, number texts, the header and sortable tables.
//
// Every text that comes from the data (titles, names, file names, finding
// texts) reaches the page as a text node or an attribute value, never as
// markup.

const SVG_NS = "http://www.w3.org/2000/svg";

function readData() {
  const holder = document.getElementById("report-data");
  return JSON.parse(holder.textContent);
}

// el("td", {className: "num"}, "12.5", otherNode): properties are set as
// properties (className, title, type, value, disabled, dataset entries),
// strings become text nodes.
function el(tag, props, ...children) {
  const node = document.createElement(tag);
  setProps(node, props);
  append(node, children);
  return node;
}

function setProps(node, props) {
  if (!props) return;
  for (const key of Object.keys(props)) {
    const value = props[key];
    if (value === undefined || value === null) continue;
    if (key === "dataset") Object.assign(node.dataset, value);
    else if (key === "style") Object.assign(node.style, value);
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (key.startsWith("aria") || key === "role") node.setAttribute(key.replace(/^aria/, "aria-").toLowerCase(), value);
    else node[key] = value;
  }
}

function append(node, children) {
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

function svgEl(tag, attrs, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  if (attrs) {
    for (const key of Object.keys(attrs)) {
      if (attrs[key] !== undefined && attrs[key] !== null) node.setAttribute(key, attrs[key]);
    }
  }
  for (const child of children) {
    if (child === undefined || child === null) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Links come from the data: only a page beside this one, by a plain file
// name, is followed (no scheme such as javascript:, no other folder).
const SAFE_PAGE = /^[A-Za-z0-9_][A-Za-z0-9._-]*\.html(#[A-Za-z0-9._-]*)?$/;
function safeHref(href) {
  return typeof href === "string" && SAFE_PAGE.test(href) ? href : null;
}

function link(href, text) {
  const safe = safeHref(href);
  return safe ? el("a", {href: safe}, text) : el("span", null, text);
}

// Numbers: null and NaN read as a dash.
function fmt(value, decimals) {
  if (value === null || value === undefined || Number.isNaN(value)) return "\u2013";
  return Number(value).toFixed(decimals);
}

function isNum(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// [smallest, largest] of a list of numbers, however long.
function extent(values) {
  let low = Infinity;
  let high = -Infinity;
  for (const value of values) {
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return [low, high];
}

// The first index whose value is >= x in an ascending array.
function lowerBound(values, x) {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (values[middle] < x) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The last index whose value is <= x in an ascending array (-1: none).
function lastAtOrBefore(values, x) {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (values[middle] <= x) low = middle + 1;
    else high = middle;
  }
  return low - 1;
}

// Columns (see README.md): {delta, scale}, {changes} or {at}.
// decodeNumbers gives a Float64Array with NaN where the cell is empty.
function decodeNumbers(column, count) {
  const out = new Float64Array(count);
  if (column.delta) {
    const scale = column.scale || 1;
    let sum = 0;
    const deltas = column.delta;
    for (let i = 0; i < count; i++) {
      const step = deltas[i];
      if (step === null || step === undefined) {
        out[i] = NaN;
      } else {
        sum += step;
        out[i] = sum / scale;
      }
    }
  } else if (column.changes) {
    out.fill(NaN);
    const changes = column.changes;
    for (let c = 0; c < changes.length; c++) {
      const from = changes[c][0];
      const to = c + 1 < changes.length ? changes[c + 1][0] : count;
      const value = changes[c][1] === null ? NaN : Number(changes[c][1]);
      out.fill(value, Math.max(0, from), Math.min(count, to));
    }
  } else {
    out.fill(NaN);
  }
  return out;
}

// The value of a change list at a row: the last change at or before it.
function changeAt(changes, row) {
  let low = 0;
  let high = changes.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (changes[middle][0] <= row) low = middle + 1;
    else high = middle;
  }
  return low === 0 ? null : changes[low - 1][1];
}

// A table of rows with lazy decoding: number(name) is the whole column,
// at(name, row) one cell of any column.
function makeTable(table) {
  const count = table.count;
  const columns = table.columns || {};
  const decoded = {};
  return {
    count,
    has(name) {
      return Object.prototype.hasOwnProperty.call(columns, name);
    },
    number(name) {
      if (!decoded[name]) {
        decoded[name] = columns[name] ? decodeNumbers(columns[name], count) : new Float64Array(count).fill(NaN);
      }
      return decoded[name];
    },
    at(name, row) {
      const column = columns[name];
      if (!column) return null;
      if (column.at) {
        // An "at" column holds its text at its own rows only.
        const index = findExact(column.at, row);
        return index < 0 ? "" : column.at[index][1];
      }
      if (column.changes) {
        const value = changeAt(column.changes, row);
        return value === undefined ? null : value;
      }
      const value = this.number(name)[row];
      return Number.isNaN(value) ? null : value;
    },
  };
}

// The index of the entry of a [row, value] list at exactly this row, or -1.
function findExact(list, row) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (list[middle][0] < row) low = middle + 1;
    else high = middle;
  }
  return low < list.length && list[low][0] === row ? low : -1;
}

// The page head: links back, the title (also the window's), a subtitle.
function pageHeader(doc, subtitleParts, badge) {
  const title = typeof doc.title === "string" && doc.title !== "" ? doc.title : "Route report";
  document.title = title;
  const crumbs = el("nav", {className: "crumbs"});
  for (const item of doc.links || []) {
    crumbs.append(link(item.href, item.text), " \u203a ");
  }
  const heading = el("h1", null, title);
  if (badge) heading.append(" ", resultBadge(badge));
  const parts = (subtitleParts || []).filter((part) => part !== null && part !== undefined && part !== "");
  return el("header", null, crumbs, heading, parts.length ? el("div", {className: "subtitle"}, parts.join(" \u00b7 ")) : null);
}

const RESULT_WORDS = {pass: "pass", warn: "warnings", fail: "fail"};
function resultBadge(result) {
  const known = Object.prototype.hasOwnProperty.call(RESULT_WORDS, result) ? result : "fail";
  return el("span", {className: "badge " + known, dataset: {result: known}}, RESULT_WORDS[known]);
}

// A table whose columns sort on a click on their heading.
// columns: [{title, value(row) for sorting, cell(row) -> text or node, num}]
function sortableTable(columns, rows, rowProps) {
  const body = el("tbody");
  const headCells = columns.map((column, index) =>
    el("th", {className: column.value ? "sortable" : "", scope: "col", onclick: column.value ? () => sortBy(index) : null}, column.title));
  const table = el("table", {className: "list"}, el("thead", null, el("tr", null, headCells)), body);
  let order = rows.slice();
  let sortedBy = -1;
  let direction = 1;
  function render() {
    body.replaceChildren(...order.map((row) =>
      el("tr", rowProps ? rowProps(row) : null,
        columns.map((column) => el("td", {className: column.num ? "num" : ""}, column.cell(row))))));
  }
  function sortBy(index) {
    direction = sortedBy === index ? -direction : 1;
    sortedBy = index;
    const value = columns[index].value;
    order = rows.slice().sort((a, b) => compareValues(value(a), value(b)) * direction);
    headCells.forEach((cell, i) => cell.setAttribute("aria-sort", i === index ? (direction > 0 ? "ascending" : "descending") : "none"));
    render();
  }
  render();
  return table;
}

// Numbers before texts, empty last whatever the direction's sign.
function compareValues(a, b) {
  const emptyA = a === null || a === undefined || Number.isNaN(a);
  const emptyB = b === null || b === undefined || Number.isNaN(b);
  if (emptyA || emptyB) return emptyA === emptyB ? 0 : emptyA ? 1 : -1;
  if (typeof a === "number" && typeof b === "number") return a - b;
  return String(a).localeCompare(String(b), undefined, {numeric: true});
}

function section(title, ...children) {
  return el("section", null, el("h2", null, title), ...children);
}

// The simulator's own summary, folded away when it is long.
function summaryBlock(lines) {
  if (!Array.isArray(lines) || lines.length === 0) return null;
  const details = el("details", {open: lines.length <= 40},
    el("summary", null, "the simulator's summary, " + lines.length + " lines"), el("pre", {className: "summary"}, lines.join("\n")));
  return section("Summary", details);
}

// Marks the page as drawn, for people and for the tests, with the time it
// took since the document started loading.
// The charts draw in the browser's next frame, so the mark waits for it.
function markReady() {
  requestAnimationFrame(() => setTimeout(() => {
    performance.mark("report-drawn");
    document.body.dataset.ready = String(Math.round(performance.now()));
  }, 0));
}
