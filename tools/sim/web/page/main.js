// Draws the page its data document asks for.
const PAGE_KINDS = {overview: overviewPage, run: runPage, curves: curvesPage, sweep: sweepPage};

function main() {
  performance.mark("report-script-start");
  const root = el("main");
  document.body.append(root);
  let doc;
  try {
    doc = readData();
    performance.mark("report-data-read");
  } catch (error) {
    root.append(el("p", null, "This page's data cannot be read: " + error.message));
    throw error;
  }
  const draw = Object.prototype.hasOwnProperty.call(PAGE_KINDS, doc.kind) ? PAGE_KINDS[doc.kind] : null;
  if (!draw) {
    root.append(el("p", null, "This page's data is of a kind this page does not know: " + String(doc.kind)));
    return;
  }
  document.body.dataset.kind = doc.kind;
  draw(doc, root);
  performance.mark("report-built");
  markReady();
}

main();
