// The pictures' sizes for the window, and the page's start.
// ---- sizes: one device pixel per picture pixel, or a whole multiple ----

// The layout for the window: "two" pictures beside the controls, "one" with
// a switch, or "phone" with the picture on top; and the pictures' size in CSS
// pixels, a whole number of device pixels per picture pixel.
function fitPictures() {
  const ratio = window.devicePixelRatio || 1;
  const w = document.documentElement.clientWidth;
  const h = document.documentElement.clientHeight;
  const sizeOf = (k) => (side * k) / ratio;
  const most = (fits) => {
    let k = 1;
    while (fits(sizeOf(k + 1))) ++k;
    return k;
  };
  let layout;
  let k;
  const controlsLeast = 220;
  if (w < 700) {
    layout = "phone";
    k = most((s) => s <= w - 8 && s <= h * 0.5);
  } else if (2 * sizeOf(1) + controlsLeast + 32 <= w && sizeOf(1) + 90 <= h) {
    layout = "two";
    k = most((s) => 2 * s + controlsLeast + 32 <= w && s + 90 <= h);
  } else {
    layout = "one";
    k = most((s) => s + controlsLeast + 24 <= w && s + 130 <= h);
  }
  const size = sizeOf(k);
  const pictures = layout === "two" ? 2 * size + 8 : size;
  const controls = Math.min(420, Math.max(controlsLeast, w - pictures - 32));
  // Room left over beside the pictures takes the profile and the cross-section.
  const beside = w - pictures - controls - 40 >= 300;
  placeSide(beside);
  placeSection(layout, beside);
  ui.root.dataset.layout = layout;
  ui.root.style.setProperty("--picture-size", `${size}px`);
  ui.root.style.setProperty("--controls-width", `${controls}px`);
  const enlarged = document.querySelector("figure.enlarged");
  if (enlarged) {
    const e = most((s) => s <= w - 16 && s <= h - 52);
    ui.root.style.setProperty("--enlarged-size", `${sizeOf(Math.max(e, 1))}px`);
  }
  if (!ui.pictures.dataset.show) ui.pictures.dataset.show = "fringe";
  if (ready) drawFurniture();
  matchMedia(`(resolution: ${ratio}dppx)`).addEventListener("change", fitPictures, { once: true });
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
for (const button of document.querySelectorAll(".enlarge")) {
  button.addEventListener("click", () => {
    const figure = button.closest("figure");
    const on = !figure.classList.contains("enlarged");
    document.querySelectorAll("figure.enlarged").forEach((f) => f.classList.remove("enlarged"));
    figure.classList.toggle("enlarged", on);
    for (const b of document.querySelectorAll(".enlarge")) b.setAttribute("aria-pressed", String(b === button && on));
    fitPictures();
  });
}
document.addEventListener("keydown", (event) => {
  const figure = document.querySelector("figure.enlarged");
  if (event.key === "Escape" && figure) figure.querySelector(".enlarge").click();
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
