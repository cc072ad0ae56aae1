// The pictures' sizes for the window, and the page's start.
// ---- sizes: the largest that fits ----

// The layout for the window (pictureLayout): the root's data-place
// ("beside" or "above" the controls), data-layout ("two" pictures, or
// "one" with a switch) and the sizes; the enlarged picture fills the window.
function fitPictures() {
  const ratio = window.devicePixelRatio || 1;
  const w = document.documentElement.clientWidth;
  const h = document.documentElement.clientHeight;
  const fit = pictureLayout(w, h, ratio);
  const pictures = fit.count * fit.size + (fit.count - 1) * pageRoom.gap;
  // Room left over beside the pictures and controls takes the profile and
  // the cross-section (340 px wide).
  const beside = fit.place === "beside" && w - 2 * pageRoom.margin - 2 * pageRoom.gap - pictures - fit.controls >= 340;
  placeSide(beside);
  placeSection(fit.count === 2 ? "two" : "one", beside);
  placeNotes(fit.place === "above");
  ui.root.dataset.place = fit.place;
  ui.root.dataset.layout = fit.count === 2 ? "two" : "one";
  ui.root.style.setProperty("--picture-size", `${fit.size}px`);
  ui.root.style.setProperty("--controls-width", `${fit.controls}px`);
  ui.root.style.setProperty("--enlarged-size", `${enlargedSize(w, h, ratio).size}px`);
  if (!ui.pictures.dataset.show) ui.pictures.dataset.show = "fringe";
  if (ready) drawFurniture();
  matchMedia(`(resolution: ${ratio}dppx)`).addEventListener("change", fitPictures, { once: true });
}

// Where the pictures sit above the controls and stay in view as they scroll,
// the pass's line and the legend go to the top of the controls, read first.
const movedNotes = ["pass-note", "legend"].map((id) => {
  const note = $(id);
  const home = document.createComment(id);
  note.before(home);
  return { note, home };
});
function placeNotes(above) {
  for (const { note, home } of movedNotes) {
    if (above && note.parentElement !== $("picture-notes")) $("picture-notes").append(note);
    else if (!above && note.parentElement === $("picture-notes")) home.after(note);
  }
}

// The profile and the cross-section go beside the pictures when there is room,
// else back among the controls.
const homes = ["profile-figure", "section-figure"].map((id) => {
  const figure = $(id);
  const home = document.createComment(id);
  figure.before(home);
  return { figure, home };
});
function placeSide(beside) {
  ui.root.dataset.side = beside ? "1" : "0";
  for (const { figure, home } of homes) {
    if (beside && figure.parentElement !== $("side")) $("side").append(figure);
    else if (!beside && figure.parentElement === $("side")) home.after(figure);
  }
}

// The cross-section stays in view while the fault's dip and depth are
// dragged: beside the pictures where there is room, else under the arrows
// where both pictures are shown, else among the controls (held at the top of
// their column as they scroll, where the controls scroll apart from the page).
function placeSection(layout, beside) {
  const { figure, home } = homes.find((h) => h.figure.id === "section-figure");
  if (beside) return;
  if (layout === "two") {
    if (figure.parentElement !== $("arrows-figure")) $("arrows-figure").append(figure);
  } else if (figure.parentElement === $("arrows-figure")) {
    home.after(figure);
  }
}

window.addEventListener("resize", fitPictures);
for (const button of document.querySelectorAll("#switch button")) {
  button.addEventListener("click", () => {
    if (setting) {
      setting.show = button.dataset.show;
      writeFragment();
    }
    showPicture(button.dataset.show);
    drawFurniture();
  });
}
// The picture the switch shows where only one fits: "fringe" or "arrows".
function showPicture(which) {
  ui.pictures.dataset.show = which;
  for (const b of document.querySelectorAll("#switch button")) b.setAttribute("aria-pressed", String(b.dataset.show === which));
}
// Enlarged, a picture is alone over the page: the rest inert, Tab kept
// within it, Escape or its button bring the page back.
function enlarge(figure, on) {
  document.querySelectorAll("figure.enlarged").forEach((f) => f.classList.remove("enlarged"));
  figure.classList.toggle("enlarged", on);
  const button = figure.querySelector(".enlarge");
  for (const b of document.querySelectorAll(".enlarge")) b.setAttribute("aria-pressed", String(b === button && on));
  for (const element of [$("controls"), ...ui.pictures.children]) element.inert = on && element !== figure;
  if (on) {
    figure.setAttribute("role", "dialog");
    figure.setAttribute("aria-modal", "true");
    figure.setAttribute("aria-label", `${button.getAttribute("aria-label").replace(/^Enlarge/, "Enlarged:")}; Escape returns`);
  } else {
    for (const name of ["role", "aria-modal", "aria-label"]) figure.removeAttribute(name);
  }
  button.focus();
  fitPictures();
}
for (const button of document.querySelectorAll(".enlarge")) {
  button.addEventListener("click", () => {
    const figure = button.closest("figure");
    enlarge(figure, !figure.classList.contains("enlarged"));
  });
}
document.addEventListener("keydown", (event) => {
  const figure = document.querySelector("figure.enlarged");
  if (!figure) return;
  if (event.key === "Escape") {
    event.preventDefault();
    enlarge(figure, false);
  } else if (event.key === "Tab") {
    const stops = [...figure.querySelectorAll("button, [tabindex]")].filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0);
    const at = stops.indexOf(document.activeElement);
    const next = at < 0 ? 0 : (at + (event.shiftKey ? stops.length - 1 : 1)) % stops.length;
    event.preventDefault();
    stops[next]?.focus();
  }
});

if (!startComparison()) {
  ui.pictures.dataset.show = "fringe";
  fitPictures();
  try {
    startPage();
  } catch (failure) {
    failed(`this browser cannot start the page's workers (${failure.message})`);
  }
}
