#include "slipkit/fault.hpp"

#include <array>

#include "slipkit/parameters.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

std::optional<fault_type> fault_type_from_word(std::string_view word) {
  for (const fault_kind& kind : fault_kinds)
    if (word.starts_with(kind.word)) return kind.type;
  return std::nullopt;
}

namespace {

// The table's row of a kind; every kind has one.
const fault_kind& kind_of(fault_type type) {
  for (const fault_kind& kind : fault_kinds)
    if (kind.type == type) return kind;
  return fault_kinds[0];  // unreachable for a kind of the enum
}

}  // namespace

std::string_view fault_word(fault_type type) { return kind_of(type).word; }

std::string_view fault_label(fault_type type) { return kind_of(type).label; }

std::string fault_type_menu() {
  std::string menu;
  for (const fault_kind& kind : fault_kinds) {
    menu += "    type = ";
    menu += kind.word;
    if (kind.word.size() < 2) menu += ' ';
    menu += ": ";
    menu += kind.label;
    menu += '\n';
  }
  return menu + '\n';
}

std::string fault_word_list() {
  std::string list;
  const std::size_t n = std::size(fault_kinds);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) list += i + 1 == n ? " and " : ", ";
    list += fault_kinds[i].word;
  }
  return list;
}

std::string fault_type_refusal(std::string_view word, bool goes_on) {
  return "unknown fault type " + std::string(goes_on ? "beginning " : "") + quote_answer(word) +
         "; the types are " + fault_word_list();
}

std::string classic_title(const fault& f) {
  return "Horizontal ground displacement around a fault: " + std::string(fault_label(f.type)) +
         ", strike " + number_text(f.strike) + " degrees, alpha " + number_text(f.alpha);
}

double step_profile(double d, double alpha) { return std::atan(((d / 256) * pi) * alpha); }

bool fault_is_finite(const fault& f) {
  // For |strike| that large, 90 and the point's angle vanish next to it, so
  // the point's azimuth times pi overflows exactly when strike x pi does.
  return std::isfinite(f.strike * pi) && std::isfinite(f.alpha);
}

std::string strike_refusal(std::string_view strike_answer) {
  return quote_answer(strike_answer) + " is too large for the model";
}

fault_displacement::fault_displacement(const fault& f)
    : fault_(f), cs_(std::cos(f.strike * pi / 180)), sn_(std::sin(f.strike * pi / 180)) {}

disp_vector fault_displacement::at(int row, int column) const {
  const double x = column - lattice_centre;
  const double y = lattice_centre - row;
  return at_distance(distance(row, column, std::atan2(y, x)));
}

double fault_displacement::distance(int row, int column, double theta) const {
  const double x = column - lattice_centre;
  const double y = lattice_centre - row;
  return distance_polar(theta, std::sqrt((x * x) + (y * y)));
}

double fault_displacement::distance_polar(double theta, double rho) const {
  const double phi = (90 - fault_.strike) - ((theta * 180) / pi);
  return std::sin((phi * pi) / 180) * rho;
}

disp_vector fault_displacement::at_distance(double d) const {
  double a = 0;  // along the trace
  double b = 0;  // across it
  switch (fault_.type) {
    case fault_type::normal: b = step_profile(d, fault_.alpha); break;
    case fault_type::reverse: b = step_profile(-d, fault_.alpha); break;
    case fault_type::right_lateral: a = step_profile(d, fault_.alpha); break;
    case fault_type::left_lateral: a = -step_profile(d, fault_.alpha); break;
  }
  const double u = (a * cs_) + (b * sn_);
  const double v = ((-a) * sn_) + (b * cs_);
  return {static_cast<float>(u), static_cast<float>(v), 0.0f};
}

void fill_disp_columns(const fault_displacement& model, disp_grid& grid, int first, int end) {
  // The same operations as at(), grouped by step over a column: each step's
  // library calls are then independent of one another and overlap in the
  // processor, where one point's chain atan2 -> sin -> atan cannot (0.65 x
  // the time of at() point by point).
  // Rows centre - k and centre + k have opposite y, and atan2(-y, x) is
  // exactly -atan2(y, x) at every lattice point with glibc (x86-64, aarch64,
  // s390x) and with the WebAssembly libc, so each such pair costs one atan2
  // (0.8 to 0.9 x). Row 0 has no partner.
  std::array<double, lattice_side> theta, d;
  for (int c = first; c < end; ++c) {
    const double x = c - lattice_centre;
    for (int r = 0; r <= lattice_centre; ++r)
      theta[r] = std::atan2(static_cast<double>(lattice_centre - r), x);
    for (int r = lattice_centre + 1; r < lattice_side; ++r) theta[r] = -theta[lattice_side - r];
    for (int r = 0; r < lattice_side; ++r) d[r] = model.distance(r, c, theta[r]);
    for (int r = 0; r < lattice_side; ++r) grid.at(r, c) = model.at_distance(d[r]);
  }
}

void fill_disp_grid(const fault& f, disp_grid& grid) {
  fill_disp_columns(fault_displacement(f), grid, 0, lattice_side);
}

void fill_lattice_polar(lattice_polar& polar) {
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r) {
      // As fill_disp_columns: row centre + k takes the angle of centre - k, negated.
      const int mirrored = r > lattice_centre ? lattice_side - r : r;
      const double x = c - lattice_centre;
      const double y = lattice_centre - r;
      const double theta = std::atan2(static_cast<double>(lattice_centre - mirrored), x);
      polar.theta[record_index(r, c)] = r > lattice_centre ? -theta : theta;
      polar.rho[record_index(r, c)] = std::sqrt((x * x) + (y * y));
    }
}

void fill_trace_distances(const fault_displacement& model, const lattice_polar& polar,
                          std::array<double, lattice_points>& d) {
  for (std::size_t i = 0; i < lattice_points; ++i)
    d[i] = model.distance_polar(polar.theta[i], polar.rho[i]);
}

void fill_disp_from_distances(const fault_displacement& model,
                              const std::array<double, lattice_points>& d, disp_grid& grid) {
  for (std::size_t i = 0; i < lattice_points; ++i) grid.records[i] = model.at_distance(d[i]);
}

}  // namespace slipkit
