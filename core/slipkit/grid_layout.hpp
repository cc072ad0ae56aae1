// How a grid is laid out in the kit's netCDF and GeoTIFF files, one home for
// every writer (single grids, cubes, GeoTIFF, the Python module): x = (column -
// 256) x cell east, y = (256 - row) x cell north with the rows from the south,
// east = v, north = -u, up = w; and the coordinates' and components' text
// attributes. A classic lattice's cell is laid down as 1 km.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "slipkit/grid.hpp"
#include "slipkit/lattice.hpp"

namespace slipkit {

// The x of column i and the y of the file's row j (j = 0 the south edge), in km.
inline double lattice_x(int i, double cell) { return (i - lattice_centre) * cell; }
inline double lattice_y(int j, double cell) {
  return (j - (lattice_side - 1 - lattice_centre)) * cell;
}
// The lattice row that the file's row j holds: the rows run from the south.
inline int lattice_row(int j) { return lattice_side - 1 - j; }

// A record's components as the files name them: u runs south and v east.
inline float east_of(const disp_vector& d) { return d.v; }
inline float north_of(const disp_vector& d) { return -d.u; }
inline float up_of(const disp_vector& d) { return d.w; }
// Component k in the files' order: 0 east, 1 north, 2 up.
inline float component_of(const disp_vector& d, int k) {
  return k == 0 ? east_of(d) : k == 1 ? north_of(d) : up_of(d);
}
// The files' names of the components, in that order.
inline constexpr const char* component_names[] = {"east", "north", "up"};
// The record of components east, north and up.
inline disp_vector record_of(float east, float north, float up) { return {-north, east, up}; }

// A variable of the grid file and its text attributes, in the order written.
struct variable_texts {
  std::string name;
  std::vector<std::pair<std::string, std::string>> texts;
};

// The text attributes of x, y, east, north and an elastic grid's up; a grid
// placed on the Earth names its grid_mapping and its lon and lat.
inline std::vector<variable_texts> lattice_variable_texts(bool elastic, bool placed) {
  const std::string lattice = elastic ? "" : ", in lattice cells each laid down as 1 km";
  // The classic profile is a pure number, pi/2 far from the fault.
  const std::string units = elastic ? "m" : "1";
  const std::string unit_said = elastic ? "" : ", in units of the profile, pi/2 far from the fault";
  const auto axis = [&](const char* name, const char* standard, const char* long_name,
                        const char* letter) {
    return variable_texts{name,
                          {{"standard_name", standard},
                           {"long_name", long_name + lattice},
                           {"units", "km"},
                           {"axis", letter}}};
  };
  const auto component = [&](const char* name, const std::string& long_name) {
    variable_texts texts{name, {{"long_name", long_name}, {"units", units}}};
    if (placed) {
      texts.texts.emplace_back("grid_mapping", "crs");
      texts.texts.emplace_back("coordinates", "lat lon");
    }
    return texts;
  };
  std::vector<variable_texts> all = {
      axis("y", "projection_y_coordinate", "distance north of the centre", "Y"),
      axis("x", "projection_x_coordinate", "distance east of the centre", "X"),
      component("east", "eastward displacement" + unit_said),
      component("north", "northward displacement" + unit_said),
  };
  if (elastic) all.push_back(component("up", "upward displacement"));
  return all;
}

}  // namespace slipkit
