// The page's workers: one to start with, the rest when a model needs them.
// ---- the workers: one setting at work, the newest one waiting ----

const cores = navigator.hardwareConcurrency || 4;
const workers = [];  // each { worker, started }: started resolves once its module runs
let ready = false;
let stopped = false;
let busy = false;  // a setting is being filled (or, for the classic model, drawn)
let inFlight = 0;  // settings sent to the workers and not yet shown
let waiting = null;
let nextId = 1;
let drawn = null;  // the reply and setting on show, for the furniture and files
// Each redraw: its time from the change to both canvases drawn, and when
// (performance.now()) it was drawn, for the benchmark.
const redraws = [];
window.slipkitRedraws = redraws;

// Starts workers until there are `count`, each with the module; answers
// once all of them run it, with the first one's reply.
function startWorkers(count) {
  if (workers.length < count) {
    const source = $("worker-source").textContent;
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    const wasm = $("module-wasm").textContent.trim();
    while (workers.length < count) {
      const worker = new Worker(url);
      worker.pending = [];
      worker.onmessage = (event) => worker.pending.shift()?.(event.data);
      worker.onerror = (event) => stop(`the worker stopped: ${event.message}`);
      workers.push({ worker, started: call(worker, { wasm }) });
    }
    URL.revokeObjectURL(url);
    ui.root.dataset.workers = String(workers.length);
  }
  return Promise.all(workers.slice(0, count).map((w) => w.started)).then((replies) => {
    const failure = replies.find((r) => r.failed);
    return failure ?? replies[0];
  });
}

// The first worker, then the page's controls from its tables.
function startPage() {
  busy = true;
  startWorkers(1).then((reply) => {
    busy = false;
    if (reply.failed) return stop(reply.failed);
    ({ vocabulary, kinds, palettes } = reply);
    ready = true;
    setting = readSetting();
    makeControls();
    showControls();
    writeFragment();
    fitPictures();
    request();
  });
}

// A message to a worker and its reply; a worker answers in order.
function call(worker, message, transfer = []) {
  return new Promise((resolve) => {
    worker.pending.push(resolve);
    worker.postMessage(message, transfer);
  });
}

// Every picture is the exact one, dragged or not: the workers fill the whole
// grid faster than a frame or two.
function request() {
  if (stopped || !ready) return;
  waiting = { ...structuredClone(setting), id: nextId++, changedAt: performance.now() };
  ui.root.dataset.state = "drawing";
  ui.status.textContent = "Drawing…";
  enableFiles(false);
  sendWaiting();
}

async function sendWaiting() {
  if (stopped || busy || waiting === null) return;
  const sent = waiting;
  waiting = null;
  busy = true;
  inFlight += 1;
  ui.root.dataset.state = "drawing";
  let drawing;
  if (sent.model === "classic") {
    drawing = drawClassic(sent);
  } else {
    const blocks = await fillElastic(sent);
    drawing = blocks.failed ? blocks : drawBlocks(sent, blocks);
    // The next setting's grid is filled while the first worker draws this
    // one's pictures; it answers in order, so the pictures come in order.
    busy = false;
    sendWaiting();
  }
  const reply = await drawing;
  inFlight -= 1;
  if (sent.model === "classic") busy = false;
  if (stopped) return;
  if (reply.failed) failed(reply.failed);
  else show(reply, sent);
  sendWaiting();
}

const drawClassic = (sent) =>
  call(workers[0].worker, { op: "classic", id: sent.id, ...sent.classic, keep: sent.keep, palette: sent.palette });

// The volcano's sources as the workers answer them: the chamber, and the dyke
// when it is fed, each with its kind, its texts and the prefix of its keys;
// and the lattice's cell.
function volcanoOf(sent) {
  const { cell, ...chamber } = sent.chamber;
  const sources = [{ kind: "chamber", texts: chamber, prefix: "" }];
  if (sent.fed) sources.push({ kind: "fault", texts: sent.dyke, prefix: "dyke-" });
  return { sources, cell };
}

// The elastic grid (the fault's, or the volcano's) in column blocks over every worker.
async function fillElastic(sent) {
  const count = workersFor("elastic", cores);
  const started = await startWorkers(count);
  if (started.failed) return started;
  const volcano = sent.model === "chamber" ? volcanoOf(sent) : null;
  const jobs = columnBlocks(count).map(({ first, end }, i) =>
    call(workers[i].worker, { op: "columns", id: sent.id, elastic: sent.elastic, volcano, first, end }));
  const blocks = await Promise.all(jobs);
  const failure = blocks.find((b) => b.failed);
  if (failure) return failure;
  return { blocks, refused: blocks.some((b) => b.refused) };
}

// The pictures by the first worker from the blocks put together; with a
// refused fault it still words every refusal at once.
function drawBlocks(sent, { blocks, refused }) {
  const { elastic, radar, component, keep, palette, view } = sent;
  const volcano = sent.model === "chamber" ? volcanoOf(sent) : null;
  // The volcano's profile runs across the dyke, or west to east, unless placed.
  const line = sent.profile ?? (volcano ? acrossStrike(sent.fed ? Number(sent.dyke.strike) || 0 : 0, (side / 2) * Number(sent.chamber.cell)) : null);
  const exercise = sent.exercise === "guess" ? { seed: sent.seed, noise: sent.noise, hidden: hiddenFault(sent.seed, defaultSetting().elastic) } : null;
  const message = { op: "elastic", id: sent.id, elastic, volcano, radar, component, keep, palette, view, line, exercise, stations: stations !== null, blocks: refused ? [] : blocks.map(({ first, bytes }) => ({ first, bytes })) };
  return call(workers[0].worker, message, refused ? [] : blocks.map((b) => b.bytes.buffer));
}

function failed(why) {
  ui.root.dataset.state = "failed";
  ui.status.textContent = "Something went wrong";
  explain("Something went wrong", [why]);
  enableFiles(false);
  drawn = null;
  drawFurniture();
  console.error(why);
}

// A failure after which nothing is sent to the workers again; said once.
function stop(why) {
  if (stopped) return;
  stopped = true;
  failed(why);
}

// Says over the pictures why they are not drawn, or with `heading` null
// clears the saying. The box is a live region, as is the "copied" beside the link.
function explain(heading, lines) {
  if (heading === null) {
    ui.notDrawn.replaceChildren();
    ui.pictures.classList.remove("not-drawn");
    return;
  }
  const title = document.createElement("strong");
  title.textContent = heading;
  const paragraphs = lines.map((text) => Object.assign(document.createElement("p"), { textContent: text }));
  ui.notDrawn.replaceChildren(title, ...paragraphs);
  ui.pictures.classList.add("not-drawn");
}

