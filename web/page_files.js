// Links and downloads.
// ---- sharing and downloads ----

function makeFileButtons() {
  const files = setting.model === "classic"
    ? [["grid", "slipgrid.out"], ["fringe", "fringemap.tif"], ["arrow", "arrowmap.tif"], ["fringe-png", "fringes.png"], ["arrows-png", "arrows.png"]]
    : [["grid", "elastic.out"], ["fringe-png", "fringes.png"], ["arrows-png", "arrows.png"]];
  ui.fileButtons.replaceChildren(...files.map(([file, name]) => {
    const button = Object.assign(document.createElement("button"), { type: "button", textContent: name, disabled: true });
    button.dataset.file = file;
    button.dataset.name = name;
    button.addEventListener("click", () => download(file, name));
    return button;
  }));
}

function enableFiles(on) {
  for (const button of ui.fileButtons.querySelectorAll("button")) button.disabled = !on;
}

function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10_000);
}

async function download(file, name) {
  if (drawn === null) return;
  if (file.endsWith("-png")) {
    const canvas = file === "fringe-png" ? ui.fringe : ui.arrows;
    canvas.toBlob((blob) => save(blob, name), "image/png");
    return;
  }
  const reply = await call(workers[0].worker, { op: "files", id: 0, names: [file] });
  if (reply.failed) return failed(reply.failed);
  save(new Blob([reply.files[file]], { type: "application/octet-stream" }), name);
}

$("copy-link").addEventListener("click", async () => {
  const link = location.href;
  try {
    await navigator.clipboard.writeText(link);
    $("copied").textContent = "copied";
  } catch {
    // Without the clipboard the link is shown to copy by hand.
    $("copied").textContent = link;
  }
});

