// The kit's core behind a small C interface for a WebAssembly reactor.
//
// The page writes an answer's text into text_buffer() and hands it over with
// answer(); then make_grid(), make_fringe() and make_arrows() fill the
// module's buffers, which the page reads straight out of linear memory.
// Every call checks its arguments and its order and answers with a code
// (0 is success); a refusal leaves the reason, worded as the programs word
// it, in message(). Nothing here can trap: no exception, no abort, no index
// that a caller chooses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "slipkit/arrows.hpp"
#include "slipkit/decimal.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/image.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/tiff.hpp"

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
};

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
  disp_grid grid;
  std::byte grid_file[grid_file_bytes];
  image8 fringe_raster;
  image8 arrow_raster;
  std::uint8_t palette_rgb[3 * 256];
  std::uint8_t fringe_file[palette_file_bytes];
  std::uint8_t arrow_file[gray_file_bytes];
} the;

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

// The grid file's bytes for the answered type, strike and alpha; the
// answers' checks leave the model nothing to overflow.
SLIPKIT_EXPORT(make_grid) int make_grid() {
  start_call();
  the.grid_made = the.fringe_made = the.arrows_made = false;
  if (!the.given.type || !the.given.strike || !the.given.alpha)
    return not_ready_for("the fault type, strike and alpha must be answered first");
  const fault f{*the.given.type, *the.given.strike, *the.given.alpha};
  fill_disp_grid(f, the.grid);
  encode_disp_grid(the.grid, std::span<std::byte, grid_file_bytes>(the.grid_file));
  the.grid_made = true;
  return ok;
}

// The fringe raster and the bytes of fringemap.tif.
SLIPKIT_EXPORT(make_fringe) int make_fringe() {
  start_call();
  if (!the.grid_made) return not_ready_for("the grid must be made first");
  fill_phase_raster(grid_view(grid_bytes(the.grid_file)), the.fringe_raster);
  assemble_tiff_palette8(the.fringe_raster, build_fringe_palette(),
                         std::span<std::uint8_t, palette_file_bytes>(the.fringe_file));
  the.fringe_made = true;
  return ok;
}

// The arrow raster and the bytes of arrowmap.tif: every arrow as arrowmap
// draws them, or, when `thinned` is non-zero, those that thinarrows keeps for
// the answered fraction.
SLIPKIT_EXPORT(make_arrows) int make_arrows(int thinned) {
  start_call();
  if (!the.grid_made) return not_ready_for("the grid must be made first");
  if (thinned != 0 && !the.given.fraction)
    return not_ready_for("the fraction of arrows to keep must be answered first");
  const grid_view view(grid_bytes(the.grid_file));
  int kept = 0;
  if (thinned != 0) {
    keep_by_fraction keep(*the.given.fraction);
    render_arrows(view, the.arrow_raster, [&] {
      const bool drawn = keep();
      kept += drawn;
      return drawn;
    });
  } else {
    render_arrows(view, the.arrow_raster, [&] {
      ++kept;
      return true;
    });
  }
  assemble_tiff_gray8(the.arrow_raster, std::span<std::uint8_t, gray_file_bytes>(the.arrow_file));
  the.arrows_kept = kept;
  the.arrows_made = true;
  return ok;
}

// How many of the 400 arrows the last make_arrows drew.
SLIPKIT_EXPORT(arrows_kept) int arrows_kept() { return the.arrows_kept; }

// The bytes of slipgrid.out, or null until make_grid has succeeded since the
// last answer.
SLIPKIT_EXPORT(grid_file) const std::byte* grid_file() {
  return the.grid_made ? the.grid_file : nullptr;
}

// The size of slipgrid.out in bytes, whether made or not.
SLIPKIT_EXPORT(grid_file_length) std::size_t grid_file_length() { return grid_file_bytes; }

// The fringe raster, one palette index per pixel, or null until make_fringe
// has succeeded since the last answer.
SLIPKIT_EXPORT(fringe_raster) const std::uint8_t* fringe_raster() {
  return the.fringe_made ? the.fringe_raster.pixels.data() : nullptr;
}

// The fringes' colours, 256 red, green, blue triples, whatever the grid.
SLIPKIT_EXPORT(fringe_palette_rgb) const std::uint8_t* fringe_palette_rgb() {
  const fringe_palette palette = build_fringe_palette();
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
  return the.fringe_made ? the.fringe_file : nullptr;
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
  return the.arrows_made ? the.arrow_file : nullptr;
}

// The size of arrowmap.tif in bytes, whether made or not.
SLIPKIT_EXPORT(arrow_file_length) std::size_t arrow_file_length() { return gray_file_bytes; }

// The pixels in either raster, 512 x 512.
SLIPKIT_EXPORT(raster_length) std::size_t raster_length() { return image_pixels; }
