/*
 * Cuts a fault into a grid of equal patches and computes how far each patch's unit slips move
 * given points along their look vectors. The order of the patches decides the matrix's columns, so
 * the columns for split_fault's result run along the strike first.
 */
#include "slipkit/patches.hpp"

namespace slipkit {

std::vector<elastic_fault> split_fault(const elastic_fault& fault, std::size_t along,
                                       std::size_t down) {
  std::vector<elastic_fault> patches;
  if (along == 0 || down == 0) return patches;
  const sin_cos strike = sin_cos_degrees(fault.strike);
  const sin_cos dip = sin_cos_degrees(fault.dip);
  const double length = fault.length / static_cast<double>(along);
  const double width = fault.width / static_cast<double>(down);
  for (std::size_t j = 0; j < down; ++j) {
    const double across = static_cast<double>(j) * width;  // down the dip from the upper edge
    for (std::size_t i = 0; i < along; ++i) {
      elastic_fault p = fault;
      p.length = length;
      p.width = width;
      p.top = fault.top + across * dip.sin;
      // From the fault's centre to the patch's: a length of 20 cut in 4 gives -7.5, -2.5, 2.5 and
      // 7.5.
      const double ahead = -fault.length / 2 + (static_cast<double>(i) + 0.5) * length;
      const double right = across * dip.cos;  // the fault dips to the right of its strike
      // Strike turns clockwise from north, so ahead is (sin, cos) in east and north, and right is
      // (cos, -sin).
      p.x = fault.x + ahead * strike.sin + right * strike.cos;
      p.y = fault.y + ahead * strike.cos - right * strike.sin;
      patches.push_back(p);
    }
  }
  return patches;
}

void greens_matrix(const std::vector<elastic_fault>& patches, const double* x, const double* y,
                   const double* look_east, const double* look_north, const double* look_up,
                   std::size_t first, std::size_t end, double* matrix) {
  const std::size_t columns = 2 * patches.size();
  for (std::size_t p = 0; p < patches.size(); ++p) {
    for (int kind = 0; kind < 2; ++kind) {
      elastic_fault unit = patches[p];
      unit.slip = 1;
      unit.rake = kind == 0 ? 0 : 90;
      unit.opening = 0;
      // One model serves a whole column, so the points are the inner loop although the matrix is
      // stored by rows.
      const elastic_model model(unit);
      // Rows count from the matrix's start, not from first, so calls with separate ranges can fill
      // one matrix.
      for (std::size_t i = first; i < end; ++i) {
        const enu_displacement u = model.at(x[i], y[i]);
        matrix[i * columns + 2 * p + kind] =
            look_east[i] * u.east + look_north[i] * u.north + look_up[i] * u.up;
      }
    }
  }
}

}  // namespace slipkit
