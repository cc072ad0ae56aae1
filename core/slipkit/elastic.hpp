// The elastic fault: the ground's displacement in metres, east, north and up,
// over a rectangular fault with uniform slip in a homogeneous elastic
// half-space, from the closed-form surface solution of Okada (1985).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "slipkit/grid.hpp"
#include "slipkit/parameters.hpp"

namespace slipkit {

// One rectangular fault on the map, and the lattice it is drawn on. The centre
// of the fault's upper edge lies under the map point (x, y), km east and north
// of the lattice centre. Angles in degrees, slip and opening in metres, lengths in km.
struct elastic_fault {
  double strike;   // clockwise from north; the fault dips to the right of it
  double dip;      // 0 < dip <= 90
  double rake;     // 0 left-lateral, 90 reverse, +-180 right-lateral, -90 normal
  double slip;
  double opening;  // the sides' motion apart
  double length;   // along the strike
  double width;    // down the dip
  double top;      // depth of the upper edge, >= 0
  double poisson;  // 0 <= nu < 0.5
  double x, y;     // the upper edge's centre on the map
  double cell;     // the lattice's spacing
};

// The member each row of elastic_parameters sets, in the table's order.
inline constexpr double elastic_fault::*elastic_fields[] = {
    &elastic_fault::strike, &elastic_fault::dip,    &elastic_fault::rake,
    &elastic_fault::slip,   &elastic_fault::opening, &elastic_fault::length,
    &elastic_fault::width,  &elastic_fault::top,    &elastic_fault::poisson,
    &elastic_fault::x,      &elastic_fault::y,      &elastic_fault::cell};
static_assert(std::size(elastic_fields) == std::size(elastic_parameters));

// Every parameter at its table's default.
elastic_fault default_elastic_fault();

// The first parameter out of its range, as "dip: 95 is out of range: more
// than 0 and at most 90 degrees"; empty for a fault the model takes. `prefix`
// goes before the name ("--" for the tool's flags).
std::string elastic_refusal(const elastic_fault& f, std::string_view prefix = "");

// "Ground displacement over a rectangular fault in an elastic half-space:
// strike 30, dip 45, rake 90 degrees, slip 1 m": a grid's title.
std::string elastic_title(const elastic_fault& f);

// A displacement at the ground, in metres.
struct enu_displacement {
  double east;
  double north;
  double up;
};

// The paper's own frame and source: x along the strike, y to its left, the
// fault from x = 0 to L and up its dip from its lower edge at depth d below
// y = 0; u1 strike slip (left-lateral), u2 dip slip (reverse), u3 opening.
// `vertical` takes cos(dip) as exactly 0, whatever cos_dip holds.
struct okada_source {
  double length, width, depth;
  double sin_dip, cos_dip;
  bool vertical;
  double rigidity_ratio;  // mu / (lambda + mu) = 1 - 2 nu
  double u1, u2, u3;
};

// The paper's surface displacement (ux, uy, uz) at (x, y), in the units of the
// dislocation. Singular points take the limits of the terms (q = 0: theta = 0;
// xi = 0: I5 = 0; R + eta = 0: the 1 / (R + eta) terms vanish and ln(R + eta)
// is -ln(R - eta)); on a trace (top 0) every component is the mean of its
// limits from either side, and a corner at the point itself (R = 0, the
// trace's ends, where the motion grows as ln R) adds nothing, so every value
// is finite (docs/elastic-limits.md).
enu_displacement okada_surface(const okada_source& source, double x, double y);

// What the formulas take from the dip and the medium, worked out once for a
// source: the sine and cosine (0 for a vertical fault), their products and
// the reciprocals that the corners would otherwise divide by.
struct okada_constants {
  double s, c, m, half_m, s2, sc;
  double inv_c, inv_c2, tan_dip, two_m_inv_c;  // 0 for a vertical fault
  double inv_one_s, inv_two_pi;
  double trace_theta;  // arctan(cot(dip)): theta at an upper corner on a trace
  bool vertical;
  bool steep;  // dipping, but so steeply that I1 and I3 take their steep forms
};
okada_constants okada_constants_of(const okada_source& source);

// The model of one fault, its sines and cosines computed once. The fault must
// pass elastic_refusal.
class elastic_model {
 public:
  explicit elastic_model(const elastic_fault& f);

  // The displacement at a map point, km east and north of the lattice centre.
  enu_displacement at(double east_km, double north_km) const;

  // The displacements at n map points, with the same bits as at() each.
  void at_points(const double* east_km, const double* north_km, std::size_t n,
                 enu_displacement* out) const;

  // The displacement at a lattice point (x = column - 256, y = 256 - row cells).
  enu_displacement at_lattice(int row, int column) const;

  // The lattice's spacing in km.
  double cell() const { return cell_; }

 private:
  okada_source source_;
  okada_constants constants_;
  double sin_strike_, cos_strike_;
  double half_length_, width_cos_dip_;
  double x_, y_;
  double cell_;
};

// The lattice record of a displacement: u = -north, v = east, w = up, as floats.
disp_vector elastic_record(const enu_displacement& d);

// Evaluates the model at every point of columns [first, end) into its record.
// Columns are independent, so blocks of them may be filled side by side.
void fill_elastic_columns(const elastic_model& model, disp_grid& grid, int first, int end);

// sin and cos of an angle in degrees, exact at every multiple of 90.
struct sin_cos {
  double sin, cos;
};
sin_cos sin_cos_degrees(double degrees);

// sin and cos of t in [-pi/4, pi/4] radians, each within 1 ulp, from IEEE
// operations in a fixed order: the same bits on every build, where the
// libraries' sin and cos may differ in the last one.
sin_cos sin_cos_reduced(double t);

}  // namespace slipkit
