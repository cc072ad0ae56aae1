// The fault model: the ground's horizontal displacement around a straight
// fault through the lattice centre, with an arctangent profile across it.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "slipkit/grid.hpp"

namespace slipkit {

enum class fault_type { reverse, normal, right_lateral, left_lateral };

// The vocabulary of fault kinds: the word that selects each (any word that
// begins with it), and the label the dialogue shows. Adding a kind is a row
// here and its case in fault_displacement.
struct fault_kind {
  std::string_view word;
  std::string_view label;
  fault_type type;
};
inline constexpr fault_kind fault_kinds[] = {
    {"r", "reverse thrust fault", fault_type::reverse},
    {"n", "normal fault", fault_type::normal},
    {"tr", "transform right-lateral", fault_type::right_lateral},
    {"tl", "transform left-lateral", fault_type::left_lateral},
};

// The kind a type word selects: the row whose word begins it. Case matters and
// only the first two characters can count. Any other word selects none.
std::optional<fault_type> fault_type_from_word(std::string_view word);

// The word that selects a kind.
std::string_view fault_word(fault_type type);

// The label the dialogue shows for a kind ("transform right-lateral").
std::string_view fault_label(fault_type type);

// The menu lines of the dialogue, one per kind, then an empty line.
std::string fault_type_menu();

// "r, n, tr and tl": the words, for a refusal.
std::string fault_word_list();

// Why a type word is refused: "unknown fault type 'x'; the types are r, n, tr
// and tl", or "unknown fault type beginning 'xy'; ..." when `word` holds only
// the first characters of a longer word (`goes_on`).
std::string fault_type_refusal(std::string_view word, bool goes_on = false);

// One run's answers: the kind, the strike in degrees clockwise from north, and
// alpha, which sets how sharp the step across the trace is.
struct fault {
  fault_type type;
  double strike;
  double alpha;
};

// False when the model would give values that are not finite: that happens only
// for a strike so large that strike x pi overflows (above about 5.7e307), since
// every other step of the model stays finite for finite answers.
bool fault_is_finite(const fault& f);

// Why such a strike is refused: "'1e308' is too large for the model", for a
// message after the question's name.
std::string strike_refusal(std::string_view strike_answer);

// "Horizontal ground displacement around a fault: transform right-lateral,
// strike 30 degrees, alpha 2": a grid's title.
std::string classic_title(const fault& f);

struct lattice_polar;

// The model of one fault; the strike's cosine and sine are computed once.
class fault_displacement {
 public:
  explicit fault_displacement(const fault& f);

  // The displacement at a lattice row and column. The order of every
  // operation is part of the grid file's bytes.
  disp_vector at(int row, int column) const;

 private:
  // The model's steps: the signed distance from the trace of a point whose
  // polar angle atan2(y, x) is theta, and the displacement at that distance.
  double distance(int row, int column, double theta) const;
  double distance_polar(double theta, double rho) const;
  disp_vector at_distance(double d) const;
  friend void fill_disp_columns(const fault_displacement&, disp_grid&, int, int);
  friend void fill_trace_distances(const fault_displacement&, const lattice_polar&,
                                   std::array<double, lattice_points>&);
  friend void fill_disp_from_distances(const fault_displacement&,
                                       const std::array<double, lattice_points>&, disp_grid&);

  fault fault_;
  double cs_;
  double sn_;
};

// Evaluates the model at every point of columns [first, end) into its record,
// with the same bits as at(). Columns are independent, so blocks of them may
// be filled side by side.
void fill_disp_columns(const fault_displacement& model, disp_grid& grid, int first, int end);

// Evaluates the model at every lattice point.
void fill_disp_grid(const fault& f, disp_grid& grid);

// The model's profile across the trace: the displacement at signed distance d
// cells from it, before the strike turns it onto the map.
double step_profile(double d, double alpha);

// Every lattice point's polar angle atan2(y, x) and distance from the centre,
// in record order. No answer changes them, so a live front end keeps them once
// and spares each redraw the model's costliest calls.
struct lattice_polar {
  std::array<double, lattice_points> theta;
  std::array<double, lattice_points> rho;
};
void fill_lattice_polar(lattice_polar& polar);

// Every point's signed distance from the trace, which only the strike changes,
// with the same bits as the model's own steps.
void fill_trace_distances(const fault_displacement& model, const lattice_polar& polar,
                          std::array<double, lattice_points>& d);

// The grid from those distances; with them, the same bits as fill_disp_grid.
void fill_disp_from_distances(const fault_displacement& model,
                              const std::array<double, lattice_points>& d, disp_grid& grid);

}  // namespace slipkit
