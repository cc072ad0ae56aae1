// The kit's core behind a small C interface for a WebAssembly reactor.
//
// The page writes an answer's text into text_buffer() and hands it over with
// answer() (the classic model) or answer_parameter() (the elastic fault and
// the radar); then make_grid(), make_fringe() and make_arrows(), or
// elastic_columns() and draw_elastic(), fill the module's buffers, which the
// page reads straight out of linear memory: pictures as RGBA, files only when
// asked for. The tables of every vocabulary come from vocabulary_text(). The
// fit's exports (fit_set_up() and after) run the global search over a fault's
// parameters in halves, so that the page's workers can share its starts. A
// model of sources (faults and chambers summed, the volcano) is built with
// sources_clear(), source_add() and source_answer(), and filled and drawn by
// source_columns() and draw_sources(); stations_read() and stations_misfit()
// compare a model with measured station vectors.
// Every call checks its arguments and its order and answers with a code
// (0 is success); a refusal leaves the reason, worded as the programs word
// it, in message(). Nothing here can trap: no exception, no abort, no index
// that a caller chooses.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/arrows.hpp"
#include "slipkit/chamber.hpp"
#include "slipkit/decimal.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/fit.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/image.hpp"
#include "slipkit/misfit.hpp"
#include "slipkit/parameters.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/sources.hpp"
#include "slipkit/stations.hpp"
#include "slipkit/tiff.hpp"
#include "slipkit/vector_math.hpp"

namespace {

using namespace slipkit;

enum question : int { q_type, q_strike, q_alpha, q_fraction, question_count };

enum code : int {
  ok = 0,
  no_answer = 1,          // empty, or white space only
  not_decimal = 2,        // not a decimal real
  too_large = 3,          // beyond a double
  unknown_type = 4,       // a word that selects no fault kind
  too_large_for_model = 5,  // the model would give values that are not finite
  too_long = 6,           // a number longer than answer_limit characters
  bad_question = 7,       // no such question
  not_ready = 8,          // a step called before what it needs
  out_of_range = 9,       // a number outside its parameter's range
  bad_argument = 10,      // a block, step, table, row or count the module has not
  refused_table = 11,     // a table of stations the reader refuses
  fit_refused = 12,       // a fit problem the fit cannot take (fit_refusal's words)
};

// Each code's word, by its number: the table a front end words refusals by.
constexpr const char* code_words[] = {
    "ok", "no_answer", "not_decimal", "too_large", "unknown_type", "too_large_for_model",
    "too_long", "bad_question", "not_ready", "out_of_range", "bad_argument", "refused_table",
    "fit_refused",
};
static_assert(std::size(code_words) == fit_refused + 1);

// The module's grid is the grid file's bytes as they lie in memory: a
// little-endian float is its own file layout.
static_assert(std::endian::native == std::endian::little);

// The tables answer_parameter() takes, by number.
enum table_number : int { t_elastic = 1, t_radar = 2 };
constexpr std::size_t elastic_count = std::size(elastic_parameters);
constexpr std::size_t radar_count = std::size(radar_parameters);
constexpr int profile_capacity = 1024;

// Who asks each question and what the programs call it in a message.
struct question_text {
  const char* program;
  const char* name;
};
constexpr question_text questions[question_count] = {
    {"slipgrid", "fault type"},
    {"slipgrid", "strike angle"},
    {"slipgrid", "alpha"},
    {"thinarrows", "fraction of points to keep"},
};

constexpr std::size_t text_capacity = 64 * 1024;

struct answers {
  std::optional<fault_type> type;
  std::optional<double> strike, alpha, fraction;
};

// The module's whole state; one page, one setting at a time.
struct state {
  char text[text_capacity];
  std::string message;
  int refused_question = -1;
  answers given;
  bool grid_made = false;
  bool fringe_made = false;
  bool arrows_made = false;
  int arrows_kept = 0;
  bool grid_encoded = false, fringe_file_made = false, arrow_file_made = false;
  disp_grid grid;
  std::byte grid_file[grid_file_bytes];
  image8 fringe_raster;
  image8 arrow_raster;
  std::uint8_t palette_rgb[3 * 256];
  std::uint8_t fringe_file[palette_file_bytes];
  std::uint8_t arrow_file[gray_file_bytes];
  // What no classic answer changes, and what only the strike does.
  bool polar_made = false;
  lattice_polar polar;
  std::optional<double> distances_strike;
  std::array<double, lattice_points> distances;
  // The pictures as the page's canvases take them.
  int palette_choice = 0;
  std::uint8_t fringe_rgba[4 * image_pixels];
  std::uint8_t arrow_rgba[4 * image_pixels];
  // The elastic fault, the radar and the component drawn.
  std::optional<double> elastic[elastic_count];
  std::optional<double> radar[radar_count];
  grid_component component = grid_component::los;
  double reach = 0;
  double profile[5 * profile_capacity];
  double outline[10];
  // The drawn component's signed value at each pixel, and one point's four.
  float signed_values[image_pixels];
  double point_values[4];
  // Whether the pictures drawn are of a grid in metres (the elastic fault or
  // a model of sources), whose values signed_values() and point_values() read.
  bool grid_in_metres = false;
} the;

// The most sources the page's model of sources takes.
constexpr std::size_t page_source_limit = 16;

// A source of the page's model of sources: its kind's row and its answers.
struct answered_source {
  int kind;
  std::vector<std::optional<double>> values;
};

// The model of sources: its sources in order and the lattice's cell.
struct sources_state {
  std::vector<answered_source> sources;
  std::optional<double> cell;
} the_sources;

int refuse(code why, int asked, std::string reason) {
  the.refused_question = asked;
  the.message = std::string(questions[asked].program) + ": " + questions[asked].name + ": " +
                std::move(reason);
  return why;
}

// The part of an answer of `length` bytes that the buffer holds, as the
// console would take it: the white space around it dropped. An end cut off
// past the buffer is not white space, since the caller trims the answer.
std::string_view trimmed(std::size_t length) {
  std::string_view text(the.text, length < text_capacity ? length : text_capacity);
  const bool cut = length > text.size();
  while (!text.empty() && is_answer_space(text.front())) text.remove_prefix(1);
  while (!cut && !text.empty() && is_answer_space(text.back())) text.remove_suffix(1);
  return text;
}

// A step called too early: it says what it needs, and no answer is refused.
int not_ready_for(const char* need) {
  the.refused_question = -1;
  the.message = need;
  return not_ready;
}

// Each call's start: no refusal yet.
void start_call() {
  the.refused_question = -1;
  the.message.clear();
}

int take_type(std::string_view word, std::size_t length) {
  const auto type = fault_type_from_word(word);
  bool one_word = true;
  for (const char ch : word) one_word = one_word && !is_answer_space(ch);
  if (!type || !one_word) {
    // The dialogue's own wording, which names the question itself and, like
    // the dialogue, judges a word by its first two characters. A word with a
    // blank in it is the page's own refusal, shown whole.
    the.refused_question = q_type;
    the.message = "slipgrid: " + (one_word ? fault_type_refusal(word.substr(0, 2), length > 2)
                                           : fault_type_refusal(word));
    return unknown_type;
  }
  the.given.type = type;
  return ok;
}

// The code of a number the rule refuses.
code code_of(decimal_result::status why) {
  switch (why) {
    case decimal_result::status::not_decimal: return not_decimal;
    case decimal_result::status::too_large: return too_large;
    case decimal_result::status::too_long: return too_long;
    case decimal_result::status::ok: break;
  }
  return ok;
}

int take_number(int asked, std::string_view token, std::size_t length, std::optional<double>& to) {
  const decimal_result number = length > token.size()
                                     ? decimal_result{decimal_result::status::too_long, 0}
                                     : parse_decimal_real(token);
  if (number.state != decimal_result::status::ok)
    return refuse(code_of(number.state), asked, decimal_refusal(number.state, token));
  // Checked before alpha is known, as the dialogue does; the kind plays no
  // part in whether the model stays finite.
  if (asked == q_strike && !fault_is_finite({fault_type{}, number.value, 0}))
    return refuse(too_large_for_model, asked, strike_refusal(token));
  to = number.value;
  return ok;
}

// Where a number question's answer is kept; null for any other question.
std::optional<double>* number_slot(int asked) {
  switch (asked) {
    case q_strike: return &the.given.strike;
    case q_alpha: return &the.given.alpha;
    case q_fraction: return &the.given.fraction;
    default: return nullptr;
  }
}

// The lines of fault_kinds_text(), made once from the kit's table of kinds.
const std::string& kinds_text() {
  static const std::string text = [] {
    std::string lines;
    for (const fault_kind& kind : fault_kinds) {
      lines += kind.word;
      lines += '\t';
      lines += kind.label;
      lines += '\n';
    }
    return lines;
  }();
  return text;
}

// The page's second palette: a cyclic map safe for colour-blind eyes, light
// -> blue -> dark -> orange -> light, with no seam at 255 -> 0.
fringe_palette safe_palette() {
  constexpr int stops[5][3] = {{232, 226, 218}, {70, 120, 200}, {40, 24, 56}, {215, 120, 40}, {232, 226, 218}};
  fringe_palette palette;
  for (int i = 0; i < 256; ++i) {
    const int part = i / 64, within = i % 64;
    std::uint8_t rgb[3];
    for (int k = 0; k < 3; ++k)
      rgb[k] = static_cast<std::uint8_t>((stops[part][k] * (64 - within) + stops[part + 1][k] * within + 32) / 64);
    palette.red[i] = rgb[0], palette.green[i] = rgb[1], palette.blue[i] = rgb[2];
  }
  return palette;
}

// A raster as RGBA through a palette.
void colour_rgba(const image8& raster, const fringe_palette& palette, std::uint8_t* out) {
  for (std::size_t p = 0; p < image_pixels; ++p) {
    const std::uint8_t c = raster.pixels[p];
    out[4 * p] = palette.red[c], out[4 * p + 1] = palette.green[c], out[4 * p + 2] = palette.blue[c];
    out[4 * p + 3] = 255;
  }
}

// A raster of grey levels as RGBA.
void grey_rgba(const image8& raster, std::uint8_t* out) {
  for (std::size_t p = 0; p < image_pixels; ++p) {
    const std::uint8_t g = raster.pixels[p];
    out[4 * p] = out[4 * p + 1] = out[4 * p + 2] = g;
    out[4 * p + 3] = 255;
  }
}

const fringe_palette& chosen_palette() {
  static const fringe_palette kit = build_fringe_palette(), safe = safe_palette();
  return the.palette_choice == 0 ? kit : safe;
}

// The grid as the plotters read it: straight from memory.
grid_view grid_in_memory() {
  return grid_view(grid_bytes(reinterpret_cast<const std::byte*>(the.grid.records.data()), grid_file_bytes));
}

// The rows of a table by its number, or an empty span.
std::span<const parameter> table_of(int table) {
  if (table == t_elastic) return elastic_parameters;
  if (table == t_radar) return radar_parameters;
  return {};
}

std::optional<double>* slots_of(int table) {
  return table == t_elastic ? the.elastic : table == t_radar ? the.radar : nullptr;
}

bool all_answered(int table) {
  const std::optional<double>* slots = slots_of(table);
  for (std::size_t i = 0; i < table_of(table).size(); ++i)
    if (!slots[i]) return false;
  return true;
}

elastic_fault answered_fault() {
  elastic_fault f{};
  for (std::size_t i = 0; i < elastic_count; ++i) f.*elastic_fields[i] = *the.elastic[i];
  return f;
}

// The radar's answers in the table's order: heading, incidence, wavelength.
fringe_rule answered_rule() {
  return {the.component, half_wavelength_m(*the.radar[2]), radar_look(*the.radar[0], *the.radar[1])};
}

// A number in the vocabulary's text; JavaScript's Number() reads it back.
std::string number_word(double value) {
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return number_text(value);
}

// The lines of vocabulary_text(), made once from the kit's tables.
const std::string& vocabulary() {
  static const std::string text = [] {
    std::string lines;
    const auto add = [&](const char* table, std::span<const parameter> rows) {
      for (const parameter& p : rows) {
        for (const std::string& field :
             {std::string("P"), std::string(table), std::string(p.name), std::string(p.label),
              std::string(p.unit), number_word(p.fallback), number_word(p.range.low),
              number_word(p.range.high), std::string(p.range.low_allowed ? "1" : "0"),
              std::string(p.range.high_allowed ? "1" : "0"), range_text(p), std::string(p.help)}) {
          lines += field;
          lines += '\t';
        }
        lines.back() = '\n';
      }
    };
    add("classic", classic_parameters);
    add("elastic", elastic_parameters);
    add("radar", radar_parameters);
    add("chamber", chamber_parameters);
    const auto word_line = [&](std::string_view tag, std::string_view word, std::string_view label) {
      lines += tag;
      lines += '\t';
      lines += word;
      lines += '\t';
      lines += label;
      lines += '\n';
    };
    for (const component_row& row : grid_components) word_line("C", row.word, row.label);
    for (const source_kind& kind : source_kinds) word_line("S", kind.word, kind.label);
    for (std::size_t c = 1; c < std::size(code_words); ++c) {
      lines += "R\t" + std::to_string(c) + '\t' + code_words[c] + '\n';
    }
    return lines;
  }();
  return text;
}

}  // namespace

#define SLIPKIT_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The buffer an answer's UTF-8 text goes into.
SLIPKIT_EXPORT(text_buffer) char* text_buffer() { return the.text; }

// The text buffer's size in bytes.
SLIPKIT_EXPORT(text_capacity) std::size_t text_capacity_bytes() { return text_capacity; }

// Takes the answer to a question (0 fault type, 1 strike, 2 alpha, 3 fraction
// of arrows to keep) from the text buffer. `length` is the whole answer's
// length in bytes; when it exceeds the buffer, the buffer holds its
// beginning and the rest counts in full, so the caller trims white space from
// the answer first. A strike so large that the model would overflow is
// refused here, as slipgrid refuses it as soon as it reads it. A refused
// answer forgets the earlier one. The buffers made from the earlier answer
// are dropped, so they never disagree with the answers.
SLIPKIT_EXPORT(answer) int answer(int asked, std::size_t length) {
  start_call();
  if (asked < 0 || asked >= question_count) {
    the.message = "no such question";
    return bad_question;
  }
  if (asked != q_fraction) the.grid_made = the.fringe_made = false;
  the.arrows_made = false;
  const std::string_view token = trimmed(length);
  const std::size_t token_length = token.size() + (length - std::min(length, text_capacity));

  if (asked == q_type) {
    the.given.type.reset();
    if (token.empty()) return refuse(no_answer, asked, "no answer");
    return take_type(token, token_length);
  }
  std::optional<double>& slot = *number_slot(asked);
  slot.reset();
  if (token.empty()) return refuse(no_answer, asked, "no answer");
  return take_number(asked, token, token_length, slot);
}

// The number taken for a question (1 strike, 2 alpha, 3 fraction), or NaN
// when none is taken or the question asks for no number.
SLIPKIT_EXPORT(answered_number) double answered_number(int asked) {
  const std::optional<double>* slot = number_slot(asked);
  return slot != nullptr && *slot ? **slot : std::numeric_limits<double>::quiet_NaN();
}

// The word of the kind the answered type word selects ("tr" for
// "transform"), or an empty string when no type is answered.
SLIPKIT_EXPORT(type_word) const char* type_word() {
  return the.given.type ? fault_word(*the.given.type).data() : "";
}

// The type word's length in bytes, 0 when no type is answered.
SLIPKIT_EXPORT(type_word_length) std::size_t type_word_length() {
  return the.given.type ? fault_word(*the.given.type).size() : 0;
}

// Why the last call failed: for a refused answer the line a program would
// print; empty after a success.
SLIPKIT_EXPORT(message) const char* message() { return the.message.c_str(); }

// The message's length in bytes.
SLIPKIT_EXPORT(message_length) std::size_t message_length() { return the.message.size(); }

// The question the last refusal concerns, or -1 for none.
SLIPKIT_EXPORT(refused_question) int refused_question() { return the.refused_question; }

// The fault kinds in the dialogue's order, a line each: the word that selects
// it, a tab and its label ("tr\ttransform right-lateral\n").
SLIPKIT_EXPORT(fault_kinds_text) const char* fault_kinds_text() { return kinds_text().c_str(); }

// The length of fault_kinds_text() in bytes.
SLIPKIT_EXPORT(fault_kinds_text_length) std::size_t fault_kinds_text_length() {
  return kinds_text().size();
}

// Fills the grid for the answered type, strike and alpha; the answers' checks
// leave the model nothing to overflow. The points' polar angles are kept from
// the first call, their distances from the trace while the strike stays.
SLIPKIT_EXPORT(make_grid) int make_grid() {
  start_call();
  the.grid_made = the.fringe_made = the.arrows_made = false;
  if (!the.given.type || !the.given.strike || !the.given.alpha)
    return not_ready_for("the fault type, strike and alpha must be answered first");
  const fault f{*the.given.type, *the.given.strike, *the.given.alpha};
  const fault_displacement model(f);
  if (!the.polar_made) fill_lattice_polar(the.polar);
  the.polar_made = true;
  if (the.distances_strike != f.strike || std::isnan(f.strike)) {
    fill_trace_distances(model, the.polar, the.distances);
    the.distances_strike = f.strike;
  }
  fill_disp_from_distances(model, the.distances, the.grid);
  the.grid_made = true;
  the.grid_encoded = false;
  return ok;
}

// The fringe raster and its RGBA in the chosen palette; fringemap.tif is laid
// out when fringe_file() asks for it.
SLIPKIT_EXPORT(make_fringe) int make_fringe() {
  start_call();
  if (!the.grid_made) return not_ready_for("the grid must be made first");
  the.grid_in_metres = false;
  fill_phase_raster(grid_in_memory(), the.fringe_raster);
  colour_rgba(the.fringe_raster, chosen_palette(), the.fringe_rgba);
  the.fringe_made = true;
  the.fringe_file_made = false;
  return ok;
}

// The arrow raster and its RGBA: every arrow as arrowmap draws them, or, when
// `thinned` is non-zero, those that thinarrows keeps for the answered
// fraction. arrowmap.tif is laid out when arrow_file() asks for it.
SLIPKIT_EXPORT(make_arrows) int make_arrows(int thinned) {
  start_call();
  if (!the.grid_made) return not_ready_for("the grid must be made first");
  if (thinned != 0 && !the.given.fraction)
    return not_ready_for("the fraction of arrows to keep must be answered first");
  const grid_view view = grid_in_memory();
  int kept = 0;
  if (thinned != 0) {
    keep_by_fraction keep(*the.given.fraction);
    render_arrows(view, the.arrow_raster, [&] {
      const bool drawn = keep();
      kept += drawn;
      return drawn;
    }, the.reach = classic_reach);
  } else {
    render_arrows(view, the.arrow_raster, [&] {
      ++kept;
      return true;
    }, the.reach = classic_reach);
  }
  grey_rgba(the.arrow_raster, the.arrow_rgba);
  the.arrows_kept = kept;
  the.arrows_made = true;
  the.arrow_file_made = false;
  return ok;
}

// How many of the 400 arrows the last make_arrows or draw_elastic drew.
SLIPKIT_EXPORT(arrows_kept) int arrows_kept() { return the.arrows_kept; }

// The horizontal motion that reaches 20 pixels in the last arrow picture: pi/2
// for the classic model, a round number of metres for the elastic fault.
SLIPKIT_EXPORT(arrow_reach) double arrow_reach() { return the.reach; }

// The bytes of the grid file, laid out on the first call after a grid is
// made, or null until make_grid or draw_elastic has succeeded since the last
// answer.
SLIPKIT_EXPORT(grid_file) const std::byte* grid_file() {
  if (!the.grid_made) return nullptr;
  if (!the.grid_encoded) encode_disp_grid(the.grid, std::span<std::byte, grid_file_bytes>(the.grid_file));
  the.grid_encoded = true;
  return the.grid_file;
}

// The size of slipgrid.out in bytes, whether made or not.
SLIPKIT_EXPORT(grid_file_length) std::size_t grid_file_length() { return grid_file_bytes; }

// The fringe raster, one palette index per pixel, or null until make_fringe
// has succeeded since the last answer.
SLIPKIT_EXPORT(fringe_raster) const std::uint8_t* fringe_raster() {
  return the.fringe_made ? the.fringe_raster.pixels.data() : nullptr;
}

// The fringes' colours in the files, 256 red, green, blue triples, whatever
// the grid and the palette chosen for the page.
SLIPKIT_EXPORT(fringe_palette_rgb) const std::uint8_t* fringe_palette_rgb() {
  const fringe_palette palette = build_fringe_palette();
  for (int i = 0; i < 256; ++i) {
    the.palette_rgb[3 * i] = palette.red[i];
    the.palette_rgb[3 * i + 1] = palette.green[i];
    the.palette_rgb[3 * i + 2] = palette.blue[i];
  }
  return the.palette_rgb;
}

// Chooses the palette of the fringes' RGBA (0 the kit's, 1 a cyclic one safe
// for colour-blind eyes) and answers its 256 triples; the files keep the
// kit's. Null for a palette there is not.
SLIPKIT_EXPORT(choose_palette) const std::uint8_t* choose_palette(int which) {
  if (which != 0 && which != 1) return nullptr;
  the.palette_choice = which;
  const fringe_palette& palette = chosen_palette();
  for (int i = 0; i < 256; ++i) {
    the.palette_rgb[3 * i] = palette.red[i];
    the.palette_rgb[3 * i + 1] = palette.green[i];
    the.palette_rgb[3 * i + 2] = palette.blue[i];
  }
  return the.palette_rgb;
}

// The bytes of fringemap.tif, or null until make_fringe has succeeded since
// the last answer.
SLIPKIT_EXPORT(fringe_file) const std::uint8_t* fringe_file() {
  if (!the.fringe_made) return nullptr;
  if (!the.fringe_file_made)
    assemble_tiff_palette8(the.fringe_raster, build_fringe_palette(),
                           std::span<std::uint8_t, palette_file_bytes>(the.fringe_file));
  the.fringe_file_made = true;
  return the.fringe_file;
}

// The size of fringemap.tif in bytes, whether made or not.
SLIPKIT_EXPORT(fringe_file_length) std::size_t fringe_file_length() { return palette_file_bytes; }

// The arrow raster, one grey level per pixel, or null until make_arrows has
// succeeded since the last answer.
SLIPKIT_EXPORT(arrow_raster) const std::uint8_t* arrow_raster() {
  return the.arrows_made ? the.arrow_raster.pixels.data() : nullptr;
}

// The bytes of arrowmap.tif, or null until make_arrows has succeeded since
// the last answer.
SLIPKIT_EXPORT(arrow_file) const std::uint8_t* arrow_file() {
  if (!the.arrows_made) return nullptr;
  if (!the.arrow_file_made)
    assemble_tiff_gray8(the.arrow_raster, std::span<std::uint8_t, gray_file_bytes>(the.arrow_file));
  the.arrow_file_made = true;
  return the.arrow_file;
}

// The size of arrowmap.tif in bytes, whether made or not.
SLIPKIT_EXPORT(arrow_file_length) std::size_t arrow_file_length() { return gray_file_bytes; }

// The pixels in either raster, 512 x 512.
SLIPKIT_EXPORT(raster_length) std::size_t raster_length() { return image_pixels; }

// The fringe picture as RGBA, 4 bytes a pixel, or null until made.
SLIPKIT_EXPORT(fringe_rgba) const std::uint8_t* fringe_rgba() {
  return the.fringe_made ? the.fringe_rgba : nullptr;
}

// The arrow picture as RGBA, or null until made.
SLIPKIT_EXPORT(arrow_rgba) const std::uint8_t* arrow_rgba() {
  return the.arrows_made ? the.arrow_rgba : nullptr;
}

// Every table a front end builds its controls from, a line a row, fields
// split by tabs. A parameter: "P", its table (classic, elastic, radar), name,
// label, unit, default, low, high, whether low and high are allowed (1 or 0),
// the range in words and its help. A component of the fringes: "C", its word
// and its label. A refusal's code: "R", its number and its word.
SLIPKIT_EXPORT(vocabulary_text) const char* vocabulary_text() { return vocabulary().c_str(); }

// The length of vocabulary_text() in bytes.
SLIPKIT_EXPORT(vocabulary_text_length) std::size_t vocabulary_text_length() {
  return vocabulary().size();
}

namespace {

// Takes the answer in the text buffer for parameter `p` into `slot`, by the
// parameter's rule and range.
int take_parameter(const parameter& p, int row, std::size_t length, std::optional<double>& slot) {
  the.grid_made = the.fringe_made = the.arrows_made = false;
  slot.reset();
  const std::string_view token = trimmed(length);
  const auto refuse_with = [&](code why, std::string reason) {
    the.refused_question = row;
    the.message = std::string(p.name) + ": " + std::move(reason);
    return why;
  };
  if (token.empty()) return refuse_with(no_answer, "no answer");
  if (length > text_capacity)
    return refuse_with(too_long, decimal_refusal(decimal_result::status::too_long, token));
  const decimal_result number = parse_decimal_real(token);
  if (number.state != decimal_result::status::ok)
    return refuse_with(code_of(number.state), decimal_refusal(number.state, token));
  const parameter_answer taken = read_parameter(p, token);
  if (!taken.value) return refuse_with(out_of_range, taken.refusal);
  slot = taken.value;
  return ok;
}

}  // namespace

// Takes the answer to row `row` of a table (1 the elastic fault, 2 the radar)
// from the text buffer, by the table's number rule and range; `length` as for
// answer(). A refusal's message is the parameter's name and its reason.
SLIPKIT_EXPORT(answer_parameter) int answer_parameter(int table, int row, std::size_t length) {
  start_call();
  const std::span<const parameter> rows = table_of(table);
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
    the.message = "no such parameter";
    return bad_argument;
  }
  return take_parameter(rows[row], row, length, slots_of(table)[row]);
}

// The number taken for a row of a table, or NaN when none is.
SLIPKIT_EXPORT(answered_parameter) double answered_parameter(int table, int row) {
  const std::span<const parameter> rows = table_of(table);
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
    return std::numeric_limits<double>::quiet_NaN();
  const std::optional<double>& slot = slots_of(table)[row];
  return slot ? *slot : std::numeric_limits<double>::quiet_NaN();
}

// Chooses the component the elastic fringes show, by its row in the
// components' table.
SLIPKIT_EXPORT(choose_component) int choose_component(int row) {
  start_call();
  if (row < 0 || static_cast<std::size_t>(row) >= std::size(grid_components)) {
    the.message = "no such component";
    return bad_argument;
  }
  the.component = grid_components[row].component;
  the.fringe_made = the.arrows_made = false;
  return ok;
}

namespace {

// Fills columns [first, end) of the grid with the model at every step-th row
// and column, at(row, column) in the lattice, each copied over the points up
// to the next; a block's first column takes its own step's values.
template <class At>
void fill_every_step(const At& at, int first, int end, int step) {
  for (int c = first; c < end; ++c) {
    const int c0 = c - c % step;
    if (c != c0 && c != first) {
      for (int r = 0; r < lattice_side; ++r) the.grid.at(r, c) = the.grid.at(r, c - 1);
      continue;
    }
    for (int r = 0; r < lattice_side; r += step) {
      const disp_vector d = elastic_record(at(r, c0));
      for (int k = 0; k < step && r + k < lattice_side; ++k) the.grid.at(r + k, c) = d;
    }
  }
}

}  // namespace

// Fills columns [first, end) of the grid with the answered elastic fault:
// exactly with step 1, or, for a quick preview, the model at every step-th
// row and column (2, 4 or 8) copied over the points in between. Blocks of
// columns may be filled by different module instances and put together with
// grid_records(): the bits are the same.
SLIPKIT_EXPORT(elastic_columns) int elastic_columns(int first, int end, int step) {
  start_call();
  the.grid_made = the.fringe_made = the.arrows_made = false;
  if (first < 0 || end > lattice_side || first > end || (step != 1 && step != 2 && step != 4 && step != 8)) {
    the.message = "no such block of columns or step";
    return bad_argument;
  }
  if (!all_answered(t_elastic)) return not_ready_for("every parameter of the fault must be answered first");
  const elastic_model model(answered_fault());
  if (step == 1) {
    fill_elastic_columns(model, the.grid, first, end);
    return ok;
  }
  fill_every_step([&](int r, int c) { return model.at_lattice(r, c); }, first, end, step);
  return ok;
}

// The grid's records in the grid file's layout, which the page reads blocks
// of columns from and writes them into.
SLIPKIT_EXPORT(grid_records) std::byte* grid_records() {
  return reinterpret_cast<std::byte*>(the.grid.records.data());
}

// Draws the elastic pictures from the grid as it stands: the fringes of the
// chosen component, one cycle half the radar's wavelength, and the arrows,
// all or (thinned non-zero) the answered fraction, at the round scale of the
// largest motion. The grid then counts as made, for grid_file().
namespace {

// The pictures of the grid in metres as it stands, for draw_elastic and draw_sources.
int draw_metres(int thinned) {
  if (thinned != 0 && !the.given.fraction)
    return not_ready_for("the fraction of arrows to keep must be answered first");
  const grid_view view = grid_in_memory();
  fill_cycle_raster(view, answered_rule(), the.fringe_raster);
  colour_rgba(the.fringe_raster, chosen_palette(), the.fringe_rgba);
  the.reach = round_scale(largest_sample_motion(view));
  int kept = 0;
  keep_by_fraction keep(thinned != 0 ? *the.given.fraction : 1.0);
  render_arrows(view, the.arrow_raster, [&] {
    const bool drawn = keep();
    kept += drawn;
    return drawn;
  }, the.reach);
  grey_rgba(the.arrow_raster, the.arrow_rgba);
  the.arrows_kept = kept;
  the.grid_made = the.fringe_made = the.arrows_made = true;
  the.grid_encoded = the.fringe_file_made = the.arrow_file_made = false;
  the.grid_in_metres = true;
  return ok;
}

}  // namespace

SLIPKIT_EXPORT(draw_elastic) int draw_elastic(int thinned) {
  start_call();
  if (!all_answered(t_elastic) || !all_answered(t_radar))
    return not_ready_for("every parameter of the fault and the radar must be answered first");
  return draw_metres(thinned);
}

// The signed value of the drawn component at every pixel of the last
// draw_elastic, in metres, row by row from the top (east, north, up, or the
// line of sight positive towards the satellite), or null before one.
SLIPKIT_EXPORT(signed_values) const float* signed_values() {
  if (!the.fringe_made || !the.grid_in_metres || !all_answered(t_radar)) return nullptr;
  const grid_view view = grid_in_memory();
  const fringe_rule rule = answered_rule();
  for (int r = 0; r < lattice_side; ++r)
    for (int c = 0; c < lattice_side; ++c)
      the.signed_values[r * lattice_side + c] = static_cast<float>(component_value(view.at(r, c), rule));
  return the.signed_values;
}

// The east, north, up and line-of-sight motion in metres at pixel (row,
// column) of the last draw_elastic, four numbers; null before one or for a
// pixel off the picture.
SLIPKIT_EXPORT(point_values) const double* point_values(int row, int column) {
  if (!the.fringe_made || !the.grid_in_metres || !all_answered(t_radar)) return nullptr;
  if (row < 0 || row >= lattice_side || column < 0 || column >= lattice_side) return nullptr;
  const disp_vector d = grid_in_memory().at(row, column);
  fringe_rule rule = answered_rule();
  for (const component_row& c : grid_components) {
    rule.component = c.component;
    the.point_values[&c - grid_components] = component_value(d, rule);
  }
  return the.point_values;
}

// The profile across the trace at `count` points (2 to 1024), evenly from one
// edge of the map to the other, into profile(): for the classic model
// (elastic 0) the distance in cells and P(d), two numbers a point; for the
// elastic fault, along the line through the centre at right angles to the
// strike, the distance in km (positive to the right of the strike) and the
// east, north, up and line-of-sight motion in metres, five a point.
SLIPKIT_EXPORT(make_profile) int make_profile(int elastic, int count) {
  start_call();
  if (count < 2 || count > profile_capacity) {
    the.message = "no such number of points";
    return bad_argument;
  }
  if (elastic == 0) {
    if (!the.given.alpha) return not_ready_for("alpha must be answered first");
    for (int i = 0; i < count; ++i) {
      const double d = -lattice_centre + (2.0 * lattice_centre * i) / (count - 1);
      the.profile[2 * i] = d;
      the.profile[2 * i + 1] = step_profile(d, *the.given.alpha);
    }
    return ok;
  }
  if (!all_answered(t_elastic) || !all_answered(t_radar))
    return not_ready_for("every parameter of the fault and the radar must be answered first");
  const elastic_fault f = answered_fault();
  const elastic_model model(f);
  const sin_cos strike = sin_cos_degrees(f.strike);
  const look_vector look = radar_look(*the.radar[0], *the.radar[1]);
  const double half = lattice_centre * f.cell;
  for (int i = 0; i < count; ++i) {
    const double across = -half + (2 * half * i) / (count - 1);
    const enu_displacement u = model.at(across * strike.cos, -across * strike.sin);
    double* point = the.profile + 5 * i;
    point[0] = across;
    point[1] = u.east;
    point[2] = u.north;
    point[3] = u.up;
    point[4] = look.east * u.east + look.north * u.north + look.up * u.up;
  }
  return ok;
}

namespace {

// The profile of a model's motion `at` (km east and north to metres) along a
// line of `length` km, into the profile's buffer, as make_line_profile() says.
template <class Motion>
void line_profile(Motion at, double east0, double north0, double east1, double north1, double length, int count) {
  const look_vector look = radar_look(*the.radar[0], *the.radar[1]);
  const double mid_e = (east0 + east1) / 2, mid_n = (north0 + north1) / 2;
  const double unit_e = (east1 - east0) / length, unit_n = (north1 - north0) / length;
  for (int i = 0; i < count; ++i) {
    const double along = -length / 2 + (length * i) / (count - 1);
    const enu_displacement u = at(mid_e + along * unit_e, mid_n + along * unit_n);
    double* point = the.profile + 5 * i;
    point[0] = along;
    point[1] = u.east;
    point[2] = u.north;
    point[3] = u.up;
    point[4] = look.east * u.east + look.north * u.north + look.up * u.up;
  }
}

// A fault plane on the map, into the outline's buffer, as fault_outline() says.
const double* outline_of(const elastic_fault& f) {
  const sin_cos strike = sin_cos_degrees(f.strike), dip = sin_cos_degrees(f.dip);
  const double along_e = strike.sin * f.length / 2, along_n = strike.cos * f.length / 2;
  const double out = f.dip == 90 ? 0.0 : f.width * dip.cos;  // to the right of the strike
  const double right_e = strike.cos * out, right_n = -strike.sin * out;
  const double corners[8] = {f.x - along_e, f.y - along_n, f.x + along_e, f.y + along_n,
                             f.x - along_e + right_e, f.y - along_n + right_n,
                             f.x + along_e + right_e, f.y + along_n + right_n};
  std::copy(corners, corners + 8, the.outline);
  the.outline[8] = f.top;
  the.outline[9] = f.top + f.width * dip.sin;
  return the.outline;
}

// The length of a profile's line in km, or 0 (the message said) for a line or
// a count of points that a profile cannot take.
double line_length(double east0, double north0, double east1, double north1, int count) {
  const double length = std::hypot(east1 - east0, north1 - north0);
  if (count < 2 || count > profile_capacity || !std::isfinite(east0) || !std::isfinite(north0) ||
      !std::isfinite(east1) || !std::isfinite(north1) || !(length > 0) || !std::isfinite(length)) {
    the.message = "no such line or number of points";
    return 0;
  }
  return length;
}

}  // namespace

// The elastic fault's profile along the line on the map from (east0, north0)
// to (east1, north1), in km from the map's centre, at `count` points (2 to
// 1024) evenly from one end to the other, into profile(): the distance from
// the line's middle in km (positive towards its second end) and the east,
// north, up and line-of-sight motion in metres, five numbers a point. The ends
// may lie off the map; the line must have a length.
SLIPKIT_EXPORT(make_line_profile) int make_line_profile(double east0, double north0, double east1,
                                                        double north1, int count) {
  start_call();
  const double length = line_length(east0, north0, east1, north1, count);
  if (length == 0) return bad_argument;
  if (!all_answered(t_elastic) || !all_answered(t_radar))
    return not_ready_for("every parameter of the fault and the radar must be answered first");
  const elastic_model model(answered_fault());
  line_profile([&](double e, double n) { return model.at(e, n); }, east0, north0, east1, north1, length, count);
  return ok;
}

// The displacement of one colour cycle of the elastic fringes in metres: half
// the answered wavelength; NaN until it is answered.
SLIPKIT_EXPORT(cycle_metres) double cycle_metres() {
  return the.radar[2] ? half_wavelength_m(*the.radar[2]) : std::numeric_limits<double>::quiet_NaN();
}

// The numbers make_profile() left.
SLIPKIT_EXPORT(profile) const double* profile() { return the.profile; }

// The answered fault plane on the map: its upper edge's ends and its lower
// edge's ends (km east and north of the map's centre, from the strike's start), then
// the depths of the upper and lower edge in km; 10 numbers. Null until every
// parameter of the fault is answered.
SLIPKIT_EXPORT(fault_outline) const double* fault_outline() {
  if (!all_answered(t_elastic)) return nullptr;
  return outline_of(answered_fault());
}

// The fingerprint of the kit's vector functions over their fixed arguments,
// which must equal every native build's.
SLIPKIT_EXPORT(vector_math_fingerprint) std::uint64_t vector_math_fingerprint() {
  return vector_math::fingerprint();
}

// ---- the model of sources: faults and chambers summed ----

namespace {

bool sources_answered() {
  if (the_sources.sources.empty() || !the_sources.cell) return false;
  for (const answered_source& s : the_sources.sources)
    for (const std::optional<double>& v : s.values)
      if (!v) return false;
  return true;
}

// The model of the answered sources; every answer must be taken.
source_model answered_sources() {
  std::vector<model_source> sources;
  for (const answered_source& s : the_sources.sources) {
    model_source m{&source_kinds[s.kind], {}};
    for (const std::optional<double>& v : s.values) m.values.push_back(*v);
    sources.push_back(std::move(m));
  }
  return source_model(sources, *the_sources.cell);
}


}  // namespace

// Empties the model of sources; its cell stays.
SLIPKIT_EXPORT(sources_clear) int sources_clear() {
  start_call();
  the_sources.sources.clear();
  the.grid_made = the.fringe_made = the.arrows_made = false;
  return ok;
}

// Adds a source of the kind in row `kind` of the kinds' table (the
// vocabulary's "S" lines), its values unanswered, after the others; at most
// 16 sources.
SLIPKIT_EXPORT(source_add) int source_add(int kind) {
  start_call();
  if (kind < 0 || static_cast<std::size_t>(kind) >= std::size(source_kinds) ||
      the_sources.sources.size() >= page_source_limit) {
    the.message = "no such kind of source, or too many sources";
    return bad_argument;
  }
  the_sources.sources.push_back({kind, std::vector<std::optional<double>>(source_kinds[kind].parameters.size())});
  the.grid_made = the.fringe_made = the.arrows_made = false;
  return ok;
}

// Takes the answer to row `row` of source `index`'s kind table from the text
// buffer, as answer_parameter() does.
SLIPKIT_EXPORT(source_answer) int source_answer(int index, int row, std::size_t length) {
  start_call();
  if (index < 0 || static_cast<std::size_t>(index) >= the_sources.sources.size()) {
    the.message = "no such source";
    return bad_argument;
  }
  answered_source& s = the_sources.sources[index];
  const std::span<const parameter> rows = source_kinds[s.kind].parameters;
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
    the.message = "no such parameter";
    return bad_argument;
  }
  return take_parameter(rows[row], row, length, s.values[row]);
}

// Takes the lattice's cell of the model of sources from the text buffer, by
// the elastic fault's cell rule.
SLIPKIT_EXPORT(sources_cell) int sources_cell(std::size_t length) {
  start_call();
  return take_parameter(*find_parameter(elastic_parameters, "cell"), 0, length, the_sources.cell);
}

// Fills columns [first, end) of the grid with the model of sources, as
// elastic_columns() does with the fault: exactly with step 1, else the model
// at every step-th row and column copied over the points between.
SLIPKIT_EXPORT(source_columns) int source_columns(int first, int end, int step) {
  start_call();
  the.grid_made = the.fringe_made = the.arrows_made = false;
  if (first < 0 || end > lattice_side || first > end || (step != 1 && step != 2 && step != 4 && step != 8)) {
    the.message = "no such block of columns or step";
    return bad_argument;
  }
  if (!sources_answered()) return not_ready_for("every parameter of every source and the cell must be answered first");
  const source_model model = answered_sources();
  if (step == 1) {
    fill_model_columns(model, the.grid, first, end);
    return ok;
  }
  const double cell = model.cell();
  fill_every_step([&](int r, int c) { return model.at((c - lattice_centre) * cell, (lattice_centre - r) * cell); },
                  first, end, step);
  return ok;
}

// Draws the pictures of the model of sources from the grid as it stands, as
// draw_elastic() does.
SLIPKIT_EXPORT(draw_sources) int draw_sources(int thinned) {
  start_call();
  if (!sources_answered() || !all_answered(t_radar))
    return not_ready_for("every parameter of every source, the cell and the radar must be answered first");
  return draw_metres(thinned);
}

// The model of sources' profile along a line, as make_line_profile() gives
// the fault's.
SLIPKIT_EXPORT(make_sources_line_profile) int make_sources_line_profile(double east0, double north0, double east1,
                                                                        double north1, int count) {
  start_call();
  const double length = line_length(east0, north0, east1, north1, count);
  if (length == 0) return bad_argument;
  if (!sources_answered() || !all_answered(t_radar))
    return not_ready_for("every parameter of every source, the cell and the radar must be answered first");
  const source_model model = answered_sources();
  line_profile([&](double e, double n) { return model.at(e, n); }, east0, north0, east1, north1, length, count);
  return ok;
}

// Source `index`'s outline on the map as fault_outline() gives the fault's,
// 10 numbers; for a chamber, its place (east, north) and its depth twice in
// the depths' places. Null for no such source or one not fully answered.
SLIPKIT_EXPORT(source_outline) const double* source_outline(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= the_sources.sources.size()) return nullptr;
  const answered_source& s = the_sources.sources[index];
  for (const std::optional<double>& v : s.values)
    if (!v) return nullptr;
  if (source_kinds[s.kind].parameters.data() == chamber_parameters) {
    point_chamber c{};
    for (std::size_t i = 0; i < std::size(chamber_fields); ++i) c.*chamber_fields[i] = *s.values[i];
    std::fill(the.outline, the.outline + 8, 0.0);
    the.outline[0] = the.outline[2] = the.outline[4] = the.outline[6] = c.x;
    the.outline[1] = the.outline[3] = the.outline[5] = the.outline[7] = c.y;
    the.outline[8] = the.outline[9] = c.depth;
    return the.outline;
  }
  elastic_fault f{};
  for (std::size_t i = 0; i < s.values.size(); ++i) f.*elastic_fields[i] = *s.values[i];
  return outline_of(f);
}

// ---- station vectors: measured motion and the model's misfit to it ----

namespace {

// The stations read last, and the misfit of a model to them.
struct stations_state {
  std::vector<station> stations;
  std::vector<double> points;    // x, y, east, north, up a station
  double fit[4];                 // data, rms_mm, explained, chi_square
  std::vector<double> modelled;  // east, north, up a station
} the_stations;

}  // namespace

// Reads a table of station vectors (CSV, a header row, places by x and y in
// km) from the text buffer, `length` bytes, in place of the last; a refused
// table leaves none and its reason, "line 7: east: 'abc' is not a decimal
// number", in message().
SLIPKIT_EXPORT(stations_read) int stations_read(std::size_t length) {
  start_call();
  the_stations.stations.clear();
  the_stations.points.clear();
  if (length > text_capacity) {
    the.message = "the table is longer than " + std::to_string(text_capacity) + " bytes";
    return too_long;
  }
  station_table table = read_stations(std::string_view(the.text, length), std::nullopt);
  if (!table.refusal.empty()) {
    the.message = std::move(table.refusal);
    return refused_table;
  }
  the_stations.stations = std::move(table.stations);
  for (const station& s : the_stations.stations)
    the_stations.points.insert(the_stations.points.end(), {s.x, s.y, s.east, s.north, s.up});
  return ok;
}

// How many stations the last table holds.
SLIPKIT_EXPORT(stations_count) int stations_count() { return static_cast<int>(the_stations.stations.size()); }

// The stations' places and motion: x and y in km, east, north and up in
// metres (up NaN where not measured), five numbers a station; null for none.
SLIPKIT_EXPORT(stations_points) const double* stations_points() {
  return the_stations.points.empty() ? nullptr : the_stations.points.data();
}

// The misfit of a model to the stations, as the tool's misfit reports it: of
// the answered fault (model 0) or the model of sources (model 1). Leaves the
// data's count, the RMS in mm, the share of variance explained and
// chi-square (NaN without sigmas) in stations_fit(), and the model's east,
// north and up at each station in stations_modelled().
SLIPKIT_EXPORT(stations_misfit) int stations_misfit(int which) {
  start_call();
  if (which != 0 && which != 1) {
    the.message = "no such model";
    return bad_argument;
  }
  if (the_stations.stations.empty()) return not_ready_for("a table of stations must be read first");
  if (which == 0 ? !all_answered(t_elastic) : !sources_answered())
    return not_ready_for("every parameter of the model must be answered first");
  std::vector<model_source> sources;
  if (which == 0) {
    sources.push_back(fault_source(answered_fault()));
  } else {
    for (const answered_source& s : the_sources.sources) {
      model_source m{&source_kinds[s.kind], {}};
      for (const std::optional<double>& v : s.values) m.values.push_back(*v);
      sources.push_back(std::move(m));
    }
  }
  const source_model model(sources, which == 0 ? *the.elastic[elastic_count - 1] : *the_sources.cell);
  const data_set sets[] = {station_data("stations", the_stations.stations)};
  const misfit_result result = misfit(sets, [&](const double* x, const double* y, std::size_t n, enu_displacement* out) {
    model.at_points(x, y, n, out);
  });
  if (!result.refusal.empty()) {
    the.message = result.refusal;
    return refused_table;
  }
  const set_misfit& fit = result.sets[0];
  the_stations.fit[0] = static_cast<double>(fit.count);
  the_stations.fit[1] = fit.rms_mm;
  the_stations.fit[2] = fit.explained;
  the_stations.fit[3] = fit.chi_square;
  the_stations.modelled.clear();
  for (const station& s : the_stations.stations) {
    double x = s.x, y = s.y;
    enu_displacement u{};
    model.at_points(&x, &y, 1, &u);
    the_stations.modelled.insert(the_stations.modelled.end(), {u.east, u.north, u.up});
  }
  return ok;
}

// The last stations_misfit()'s four numbers.
SLIPKIT_EXPORT(stations_fit) const double* stations_fit() { return the_stations.fit; }

// The last stations_misfit()'s model at each station: east, north, up in metres.
SLIPKIT_EXPORT(stations_modelled) const double* stations_modelled() {
  return the_stations.modelled.empty() ? nullptr : the_stations.modelled.data();
}
// ---- the fit: the global search over a fault's parameters, in halves ----
//
// The page writes its radar points into fit_points() and the fault's values
// into fit_values(); fit_set_up() and fit_free() make the problem, fit_check()
// takes it. Each start's minimum is then found by fit_start() (in any module
// instance with the same problem), and fit_finish() makes the minima of all
// starts, written in their order into fit_gathered(), into the search's
// minima, as the kit's fit does. None of it touches the pictures' answers.

namespace {

constexpr std::size_t fit_point_capacity = 4096;
// A fault source's rows: the elastic table without the lattice's cell.
constexpr std::size_t fit_row_count = std::size(elastic_parameters) - 1;
constexpr std::size_t fit_start_capacity = 1024;
// The misfit's points are in km; the lattice's cell plays no part in it.
constexpr double fit_cell = 1;
// The minima's kinds by number, as fit_minimum() answers them.
constexpr std::string_view minimum_kinds[] = {"best", "conjugate plane", "another minimum"};

struct fit_state {
  fit_problem problem;
  fit_options options;
  bool checked = false;
  std::size_t starts = 0;
  double points[3 * fit_point_capacity];  // each point's x, y (km) and value (m)
  double values[fit_row_count];           // the free parameters' values, in or out
  double start_minimum[1 + fit_row_count];  // a start's chi-square and values
  std::vector<double> gathered;           // every start's chi-square and values
  std::vector<fit_minimum> minima;
  double minimum[3 + fit_row_count];      // kind, within the noise, chi-square, values
  double readout[3];                      // RMS (mm), share explained, chi-square
  std::uint64_t fingerprint = 0;
} fitting;

// A problem changed: it must be checked again, and nothing made from the
// old one is read.
void fit_changed() {
  fitting.checked = false;
  fitting.starts = 0;
  fitting.gathered.clear();
  fitting.minima.clear();
}

int fit_not_checked() { return not_ready_for("the fit's problem must be set up and checked first"); }

// The misfit of the problem's sources with the free parameters at `values`
// into fitting.readout; a refusal's code when a value is one the fault cannot
// take or a set's correction cannot be solved.
int evaluate_at(std::span<const double> values) {
  const std::vector<model_source> sources = with_values(fitting.problem, values);
  for (const model_source& s : sources) {
    const std::string why = source_refusal(s);
    if (!why.empty()) {
      the.message = why;
      return out_of_range;
    }
  }
  const source_model model(sources, fit_cell);
  const misfit_result result =
      misfit(fitting.problem.sets, [&](const double* x, const double* y, std::size_t n,
                                       enu_displacement* out) { model.at_points(x, y, n, out); });
  if (!result.refusal.empty()) {
    the.message = result.refusal;
    return fit_refused;
  }
  const set_misfit& set = result.sets.front();
  fitting.readout[0] = set.rms_mm;
  fitting.readout[1] = set.explained;
  fitting.readout[2] = result.chi_square;
  return ok;
}

}  // namespace

// The buffer of the fit's radar points: x and y in km east and north of the
// map's centre and the line-of-sight value in metres, three numbers a point.
SLIPKIT_EXPORT(fit_points) double* fit_points() { return fitting.points; }

// The most points fit_points() holds.
SLIPKIT_EXPORT(fit_point_capacity) std::size_t fit_point_capacity_count() { return fit_point_capacity; }

// Makes the fit's problem: a fault of the values in fit_values() (the fault
// table's rows in order, the lattice's cell left out; each held until
// fit_free() frees it), one radar set of the first `count` points of
// fit_points(), seen along the look of a radar of that heading and incidence
// (degrees) with one-sigma error `sigma` metres (NaN: not given) and an offset
// solved linearly, and the search's seed. The free parameters start empty.
// The answers of the pictures stay as they are.
SLIPKIT_EXPORT(fit_set_up)
int fit_set_up(int count, double sigma, std::uint32_t seed, double heading, double incidence) {
  start_call();
  fit_changed();
  fitting.problem = {};
  if (count < 1 || static_cast<std::size_t>(count) > fit_point_capacity) {
    the.message = "no such number of points";
    return bad_argument;
  }
  model_source fault{find_source_kind("fault"),
                     std::vector<double>(fitting.values, fitting.values + fit_row_count)};
  std::string why = source_refusal(fault);
  for (const auto& [angle, row] : {std::pair{heading, 0}, std::pair{incidence, 1}}) {
    const std::string out = range_refusal(radar_parameters[row], angle);
    if (why.empty() && !out.empty()) why = std::string(radar_parameters[row].name) + ": " + out;
  }
  if (!why.empty()) {
    the.message = why;
    return out_of_range;
  }
  const look_vector look = radar_look(heading, incidence);
  const std::size_t n = static_cast<std::size_t>(count);
  std::vector<double> x(n), y(n), value(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = fitting.points[3 * i];
    y[i] = fitting.points[3 * i + 1];
    value[i] = fitting.points[3 * i + 2];
  }
  const std::vector<double> east(n, look.east), north(n, look.north), up(n, look.up);
  fitting.problem.sources = {std::move(fault)};
  fitting.problem.sets = {radar_data("radar", x, y, value, east, north, up, sigma, set_correction::offset)};
  fitting.options = {};
  fitting.options.seed = seed;
  fitting.options.samples = 0;
  return ok;
}

// Frees row `row` of the fault's table (strike 0, dip 1, ...) between `low`
// and `high`; the problem's order is the order of the calls.
SLIPKIT_EXPORT(fit_free) int fit_free(int row, double low, double high) {
  start_call();
  fit_changed();
  if (row < 0 || static_cast<std::size_t>(row) >= fit_row_count || fitting.problem.sources.empty() ||
      fitting.problem.free.size() >= fit_row_count) {
    the.message = "no such parameter to free";
    return bad_argument;
  }
  fitting.problem.free.push_back({0, static_cast<std::size_t>(row), low, high});
  return ok;
}

// Checks the problem as the fit would (a refusal in fit_refusal's words) and
// counts its starts.
SLIPKIT_EXPORT(fit_check) int fit_check() {
  start_call();
  fit_changed();
  if (fitting.problem.sources.empty()) return not_ready_for("the fit's problem must be set up first");
  const std::string why = fit_refusal(fitting.problem);
  if (!why.empty()) {
    the.message = why;
    return fit_refused;
  }
  const std::size_t starts = start_count(fitting.problem, fitting.options);
  if (starts < 1 || starts > fit_start_capacity) {
    the.message = "the fit asks for more starts than the module holds";
    return fit_refused;
  }
  fitting.starts = starts;
  fitting.gathered.assign(starts * (1 + fitting.problem.free.size()), 0.0);
  fitting.checked = true;
  return ok;
}

// The count of the checked problem's starts, 0 before a check.
SLIPKIT_EXPORT(fit_start_count) std::size_t fit_start_count() { return fitting.starts; }

// Finds start `start`'s local minimum into fit_start_minimum().
SLIPKIT_EXPORT(fit_start) int fit_start(int start) {
  start_call();
  if (!fitting.checked) return fit_not_checked();
  if (start < 0 || static_cast<std::size_t>(start) >= fitting.starts) {
    the.message = "no such start";
    return bad_argument;
  }
  const fit_minimum found = search_start(fitting.problem, fitting.options, static_cast<std::size_t>(start));
  fitting.start_minimum[0] = found.chi_square;
  std::copy_n(found.values.begin(), std::min(found.values.size(), fit_row_count), fitting.start_minimum + 1);
  return ok;
}

// The last start's minimum: its chi-square, then the free parameters' values.
SLIPKIT_EXPORT(fit_start_minimum) const double* fit_start_minimum() { return fitting.start_minimum; }

// Where the page writes every start's minimum, start after start, each as
// fit_start_minimum() gave it; null before a check.
SLIPKIT_EXPORT(fit_gathered) double* fit_gathered() {
  return fitting.checked ? fitting.gathered.data() : nullptr;
}

// Makes the gathered minima into the search's minima: the best first, then
// the conjugate plane and other separate minima by misfit.
SLIPKIT_EXPORT(fit_finish) int fit_finish() {
  start_call();
  if (!fitting.checked) return fit_not_checked();
  const std::size_t n = fitting.problem.free.size();
  std::vector<fit_minimum> starts(fitting.starts);
  for (std::size_t s = 0; s < fitting.starts; ++s) {
    const double* at = fitting.gathered.data() + s * (1 + n);
    starts[s] = {"", std::vector<double>(at + 1, at + 1 + n), at[0], false};
  }
  fitting.minima = finish_search(fitting.problem, fitting.options, starts);
  return ok;
}

// How many minima the last fit_finish() made.
SLIPKIT_EXPORT(fit_minima_count) std::size_t fit_minima_count() { return fitting.minima.size(); }

// Minimum `i` of the last fit_finish(): its kind (0 best, 1 conjugate plane,
// 2 another minimum), 1 when the data cannot tell it from the best, its
// chi-square, then the free parameters' values; null for no such minimum.
SLIPKIT_EXPORT(fit_minimum) const double* fit_minimum_at(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= fitting.minima.size()) return nullptr;
  const slipkit::fit_minimum& m = fitting.minima[static_cast<std::size_t>(i)];
  const auto kind = std::find(std::begin(minimum_kinds), std::end(minimum_kinds), m.what);
  fitting.minimum[0] = static_cast<double>(std::min<std::ptrdiff_t>(kind - std::begin(minimum_kinds), 2));
  fitting.minimum[1] = m.within_noise ? 1 : 0;
  fitting.minimum[2] = m.chi_square;
  std::copy_n(m.values.begin(), std::min(m.values.size(), fit_row_count), fitting.minimum + 3);
  return fitting.minimum;
}

// Where the page writes the fault's values for fit_set_up() and the free
// parameters' for fit_evaluate().
SLIPKIT_EXPORT(fit_values) double* fit_values() { return fitting.values; }

// The misfit of the fault with the free parameters at fit_values(), by the
// fit's own rules (the offset solved), into fit_readout().
SLIPKIT_EXPORT(fit_evaluate) int fit_evaluate() {
  start_call();
  if (!fitting.checked) return fit_not_checked();
  return evaluate_at(std::span<const double>(fitting.values, fitting.problem.free.size()));
}

// The last fit_evaluate()'s RMS residual in mm, share of the signal
// explained and chi-square.
SLIPKIT_EXPORT(fit_readout) const double* fit_readout() { return fitting.readout; }

// Runs the whole fit of the checked problem on this thread, with `samples`
// posterior samples over `chains` chains, for fit_result_fingerprint().
SLIPKIT_EXPORT(fit_run) int fit_run(int samples, int chains) {
  start_call();
  if (!fitting.checked) return fit_not_checked();
  if (samples < 0 || chains < 1) {
    the.message = "no such number of samples or chains";
    return bad_argument;
  }
  fit_options options = fitting.options;
  options.samples = static_cast<std::size_t>(samples);
  options.chains = static_cast<std::size_t>(chains);
  const fit_result result = fit(fitting.problem, options);
  if (!result.refusal.empty()) {
    the.message = result.refusal;
    return fit_refused;
  }
  fitting.fingerprint = fit_fingerprint(result);
  return ok;
}

// The fingerprint of the last fit_run()'s result.
SLIPKIT_EXPORT(fit_result_fingerprint) std::uint64_t fit_result_fingerprint() { return fitting.fingerprint; }
