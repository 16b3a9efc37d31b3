// The page: drop models, see each answer as it comes, sort and download the
// table; mark a copy and search the issued copies when a registry is there.
// Every fact shown comes from the server's JSON; text goes in as text only.
import { Viewer } from "./viewer.js";

const AT_A_TIME = 3;  // uploads in flight; the server's pool bounds the reading
const $ = (selector) => document.querySelector(selector);

const state = { rows: [], queue: [], running: 0, done: 0, selected: null, sortKey: null, sortUp: true,
                registry: false, viewer: null };

async function api(url, options = {}) {
  const response = await fetch(url, { credentials: "same-origin", ...options });
  let body = null;
  try { body = await response.json(); } catch (_) { /* not JSON */ }
  if (!response.ok) throw new Error((body && body.error) || `${response.status} ${response.statusText}`);
  return body;
}

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  if (className) node.className = className;
  return node;
}

function megabytes(bytes) {
  return bytes >= 1 << 20 ? `${(bytes / (1 << 20)).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

// ---- Status and tabs ------------------------------------------------------

async function loadStatus() {
  const status = await api("/api/status");
  state.registry = status.registry.available;
  const pill = $("#registry-status");
  pill.textContent = state.registry ? "registry connected" : status.registry.reason;
  pill.classList.toggle("on", state.registry);
  document.body.classList.toggle("with-registry", state.registry);
  $("#tabs").hidden = !state.registry;
  $("#limit-note").textContent = `Up to ${megabytes(status.maxUpload)} a model.`;
}

function showTab(name) {
  for (const button of document.querySelectorAll("#tabs button")) {
    button.classList.toggle("active", button.dataset.tab === name);
  }
  for (const section of document.querySelectorAll("section.tab")) section.hidden = section.id !== name;
  if (name === "registry") searchRegistry();
}

// ---- Checking -------------------------------------------------------------

function addFiles(files) {
  if (!files.length) return;
  const first = state.rows.length;
  for (const file of files) {
    const row = { file, name: file.name, size: file.size, verdict: "waiting", text: "", recipientName: "",
                  diagnosis: "", seconds: null, tone: "pending", answer: null, withView: false };
    state.rows.push(row);
    state.queue.push(row);
  }
  // The first of a drop is shown at once, with its 3D view; the others' views
  // are made when they are opened.
  state.rows[first].withView = true;
  state.selected = state.rows[first];
  $("#results-box").hidden = false;
  $("#progress-box").hidden = false;
  renderTable();
  renderProgress();
  pump();
}

function pump() {
  while (state.running < AT_A_TIME && state.queue.length) {
    const row = state.queue.shift();
    state.running += 1;
    check(row).finally(() => {
      state.running -= 1;
      state.done += 1;
      renderProgress();
      pump();
    });
  }
}

async function check(row) {
  row.verdict = "checking";
  renderTable();
  const started = performance.now();
  try {
    const query = `name=${encodeURIComponent(row.name)}&view=${row.withView ? 1 : 0}`;
    const answer = await api(`/api/check?${query}`, {
      method: "POST", body: row.file, headers: { "Content-Type": "application/octet-stream" } });
    Object.assign(row, {
      answer, verdict: answer.verdict, tone: answer.tone, text: answer.text ?? "", diagnosis: answer.diagnosis,
      recipientName: (answer.recipient && answer.recipient.recipient) || "" });
  } catch (error) {
    Object.assign(row, { answer: null, verdict: "Not checked", tone: "error", diagnosis: error.message });
  }
  row.seconds = (performance.now() - started) / 1000;
  renderTable();
  if (state.selected === row) showDetail(row);
}

function renderProgress() {
  const total = state.rows.length;
  $("#progress").max = total || 1;
  $("#progress").value = state.done;
  $("#progress-text").textContent = state.done === total ? `${total} of ${total} checked`
    : `${state.done} of ${total} checked, ${state.running} in progress`;
}

function sortedRows() {
  const rows = [...state.rows];
  const key = state.sortKey;
  if (!key) return rows;
  const numeric = key === "size" || key === "seconds";
  rows.sort((a, b) => {
    const order = numeric ? (a[key] ?? -1) - (b[key] ?? -1)
      : String(a[key] ?? "").localeCompare(String(b[key] ?? ""), undefined, { numeric: true });
    return state.sortUp ? order : -order;
  });
  return rows;
}

function renderTable() {
  const body = $("#results tbody");
  body.replaceChildren();
  for (const row of sortedRows()) {
    const tr = element("tr");
    tr.classList.toggle("selected", row === state.selected);
    const pending = !row.answer && row.tone === "pending";
    tr.append(element("td", row.name),
              element("td", row.verdict, pending ? "pending" : `tone-${row.tone}`),
              element("td", row.text),
              element("td", row.recipientName, "needs-registry"),
              element("td", row.diagnosis),
              element("td", megabytes(row.size), "number"),
              element("td", row.seconds === null ? "" : row.seconds.toFixed(2), "number"));
    tr.addEventListener("click", () => select(row));
    body.append(tr);
  }
  for (const th of document.querySelectorAll("#results th")) {
    th.classList.toggle("sorted-up", th.dataset.key === state.sortKey && state.sortUp);
    th.classList.toggle("sorted-down", th.dataset.key === state.sortKey && !state.sortUp);
  }
}

function select(row) {
  state.selected = row;
  renderTable();
  showDetail(row);
  // A row checked without its 3D view is read again with it.
  if (row.answer && row.answer.viewable && !row.answer.view && !row.withView) {
    row.withView = true;
    state.queue.unshift(row);
    state.done -= 1;
    renderProgress();
    pump();
  }
}

function showDetail(row) {
  const answer = row.answer;
  $("#detail").hidden = false;
  const verdict = $("#detail-verdict");
  verdict.textContent = answer || row.tone === "error" ? row.verdict : "Checking…";
  verdict.className = `tone-${row.tone}`;
  $("#detail-name").textContent = row.name;
  $("#detail-text").textContent = answer && answer.text !== null
    ? `“${answer.text}”` + (answer.textNote ? ` (${answer.textNote})` : "")
    : answer && answer.bits ? `bits ${answer.bits}` : "none read";
  const recipient = answer && answer.recipient;
  $("#detail-recipient").textContent = !recipient ? ""
    : recipient.recipient ? `${recipient.recipient}` + (recipient.verdict ? `: ${recipient.verdict}` : "")
    : recipient.verdict || "no issued copy matches";
  $("#detail-diagnosis").textContent = row.diagnosis;

  // A model read no further than its file has no groups to draw.
  const drawn = Boolean(answer && answer.viewable);
  const chart = $("#detail-chart");
  $("#chart-figure").hidden = !(drawn && answer.chart);
  if (drawn && answer.chart) chart.src = answer.chart; else chart.removeAttribute("src");
  $("#view-figure").hidden = !drawn;

  showView(row);
  const facts = $("#facts tbody");
  facts.replaceChildren();
  for (const [label, value] of (answer && answer.facts) || []) {
    const tr = element("tr");
    tr.append(element("td", label), element("td", value));
    facts.append(tr);
  }
  const candidates = $("#candidates");
  const list = (recipient && recipient.candidates) || [];
  candidates.hidden = !list.length;
  const body = candidates.querySelector("tbody");
  body.replaceChildren();
  for (const c of list) {
    const tr = element("tr");
    for (const value of [c.recipient, c.issued, c.model, c.agreement, c.odds, c.reading]) {
      tr.append(element("td", value ?? ""));
    }
    body.append(tr);
  }
}

async function showView(row) {
  const answer = row.answer;
  const note = $("#view-note");
  if (!state.viewer) state.viewer = new Viewer($("#viewer"));
  const viewer = state.viewer;
  if (viewer.shownFor === row) return;
  viewer.clear();
  viewer.shownFor = null;
  $("#viewer").dataset.state = "empty";
  if (!answer) {
    note.textContent = "";
    return;
  }
  if (!answer.view) {
    note.textContent = answer.viewNote || (answer.viewable
      ? "Making the 3D view…" : "No 3D view: the reading stopped before the groups.");
    return;
  }
  note.textContent = "Loading the 3D view…";
  viewer.shownFor = row;
  try {
    await viewer.load(answer.view);
    if (viewer.shownFor === row) note.textContent = viewer.reference ? "" : "No reference point in the view.";
  } catch (error) {
    viewer.shownFor = null;
    note.textContent = `No 3D view: ${error.message}`;
  }
}

// Cells that a spreadsheet would take for a formula are quoted as text.
function csvCell(value) {
  let text = value === null || value === undefined ? "" : String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function downloadCsv() {
  const header = ["file", "verdict", "text", ...(state.registry ? ["recipient"] : []), "why", "bits", "code",
                  "bytes", "seconds"];
  const lines = [header.join(",")];
  for (const row of sortedRows()) {
    const a = row.answer || {};
    lines.push([row.name, row.verdict, row.text, ...(state.registry ? [row.recipientName] : []), row.diagnosis,
                a.bits, a.code, row.size, row.seconds === null ? "" : row.seconds.toFixed(3)].map(csvCell).join(","));
  }
  const link = element("a");
  link.href = URL.createObjectURL(new Blob([lines.join("\r\n") + "\r\n"], { type: "text/csv" }));
  link.download = "meshmark-check.csv";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// ---- Marking and the registry ----------------------------------------------

async function markCopy(event) {
  event.preventDefault();
  const file = $("#mark-file").files[0];
  const recipient = $("#mark-recipient").value.trim();
  const result = $("#mark-result");
  const download = $("#mark-download");
  download.hidden = true;
  if (!file || !recipient) return;
  result.textContent = `Marking ${file.name} for ${recipient}…`;
  try {
    const query = `name=${encodeURIComponent(file.name)}&recipient=${encodeURIComponent(recipient)}`;
    const answer = await api(`/api/mark?${query}`, {
      method: "POST", body: file, headers: { "Content-Type": "application/octet-stream" } });
    if (!answer.ok || !answer.download) {
      result.textContent = `Not marked: ${answer.error || "the command wrote no copy"}`;
      return;
    }
    result.textContent = `Marked for ${answer.recipient || recipient}` + (answer.bits ? ` (bits ${answer.bits})` : "");
    download.href = answer.download;
    download.hidden = false;
  } catch (error) {
    result.textContent = `Not marked: ${error.message}`;
  }
}

async function searchRegistry(event) {
  if (event) event.preventDefault();
  const note = $("#registry-note");
  const query = $("#registry-query").value;
  try {
    const answer = await api(`/api/registry?q=${encodeURIComponent(query)}`);
    const keys = [];
    for (const record of answer.records) for (const key of Object.keys(record)) if (!keys.includes(key)) keys.push(key);
    const head = $("#registry-table thead tr");
    head.replaceChildren(...keys.map((key) => element("th", key)));
    const body = $("#registry-table tbody");
    body.replaceChildren();
    for (const record of answer.records) {
      const tr = element("tr");
      for (const key of keys) {
        const value = record[key];
        tr.append(element("td", value !== null && typeof value === "object" ? JSON.stringify(value) : value ?? ""));
      }
      body.append(tr);
    }
    const one = answer.total === 1;
    note.textContent = `${answer.total} issued ${one ? "copy" : "copies"}` +
      (query ? ` ${one ? "matches" : "match"} “${query}”` : "") +
      (answer.total > answer.records.length ? `; the first ${answer.records.length} shown` : "");
  } catch (error) {
    note.textContent = `The registry gave no answer: ${error.message}`;
  }
}

// ---- Wiring -----------------------------------------------------------------

function wire() {
  const drop = $("#drop");
  for (const name of ["dragenter", "dragover"]) {
    drop.addEventListener(name, (event) => { event.preventDefault(); drop.classList.add("over"); });
  }
  for (const name of ["dragleave", "drop"]) {
    drop.addEventListener(name, () => drop.classList.remove("over"));
  }
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    addFiles([...event.dataTransfer.files]);
  });
  // A file dropped beside the zone is not opened by the browser instead.
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => event.preventDefault());
  $("#file-input").addEventListener("change", (event) => {
    addFiles([...event.target.files]);
    event.target.value = "";
  });
  for (const th of document.querySelectorAll("#results th")) {
    th.addEventListener("click", () => {
      state.sortUp = state.sortKey === th.dataset.key ? !state.sortUp : true;
      state.sortKey = th.dataset.key;
      renderTable();
    });
  }
  $("#csv").addEventListener("click", downloadCsv);
  $("#focus-reference").addEventListener("click", () => state.viewer && state.viewer.focusReference());
  $("#focus-model").addEventListener("click", () => state.viewer && state.viewer.focusModel());
  for (const button of document.querySelectorAll("#tabs button")) {
    button.addEventListener("click", () => showTab(button.dataset.tab));
  }
  $("#mark-form").addEventListener("submit", markCopy);
  $("#registry-form").addEventListener("submit", searchRegistry);
}

wire();
loadStatus().catch((error) => { $("#registry-status").textContent = `no answer from the server: ${error.message}`; });
