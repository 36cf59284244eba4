// The data document of a page the simulator wrote: the JSON text in its
// report-data element (every '<' in it written as \u003c, which JSON reads
// back as '<').
import fs from "node:fs";

export function pageData(file) {
  const html = fs.readFileSync(file, "utf8");
  const found = html.match(/<script type="application\/json" id="report-data">([\s\S]*?)<\/script>/);
  return JSON.parse(found[1]);
}
