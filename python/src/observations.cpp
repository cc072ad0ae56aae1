// Measured motion for Python: the station table, the quadtree, the misfit
// and the patches' Green's matrix. Arrays cross as float64; the package's
// _observations.py makes the datasets.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bindings.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/misfit.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/patches.hpp"
#include "slipkit/quadtree.hpp"
#include "slipkit/stations.hpp"

namespace py = pybind11;
using namespace slipkit;

namespace {

using double_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Copies the values into a new NumPy array that Python owns, so the result stays valid after the
// vector is gone.
double_array column(const std::vector<double>& values) {
  double_array out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// Picks one member out of every row through a pointer to member, so a table of structs becomes one
// array per field with the row order kept. Everything is widened to double, so integer fields such
// as a leaf's count reach Python as float64 too.
template <class Row, class Field>
double_array column_of(const std::vector<Row>& rows, Field field) {
  std::vector<double> values;
  values.reserve(rows.size());
  for (const Row& row : rows) values.push_back(static_cast<double>(row.*field));
  return column(values);
}

// Hands n back so that the check can stand inside a larger expression; callers that only want the
// exception ignore the result. It compares the total number of elements, not the shape.
std::size_t size_of(const double_array& a, std::size_t n, const char* what) {
  if (static_cast<std::size_t>(a.size()) != n)
    throw py::value_error(std::string(what) + " must have one value a point");
  return n;
}


// The values come out in the order of elastic_fields, so a position in the list means the same
// field for every fault.
std::vector<double> values_of(const elastic_fault& f) {
  std::vector<double> values;
  for (auto field : elastic_fields) values.push_back(f.*field);
  return values;
}

}  // namespace

// Copies each Python tuple into a data_set of plain vectors, so the result holds no reference to
// Python memory. The tuple's positions are fixed: name, x, y, point, toward, value, sigma,
// correction, weight.
std::vector<data_set> data_sets_from(const py::list& sets) {
  std::vector<data_set> data;
  for (const py::handle item : sets) {
    const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    data_set set;
    set.name = t[0].cast<std::string>();
    // The cast converts other number types and strided arrays to contiguous float64, which is what
    // makes the flat pointer reads below valid.
    const double_array x = t[1].cast<double_array>(), y = t[2].cast<double_array>();
    set.x.assign(x.data(), x.data() + x.size());
    set.y.assign(y.data(), y.data() + y.size());
    const auto point = t[3].cast<py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>>();
    const double_array toward = t[4].cast<double_array>(), value = t[5].cast<double_array>(),
                       sigma = t[6].cast<double_array>();
    // The number of values sets n. Points are counted apart from data, so x and y need only agree
    // with each other, and several data may name the same point.
    const std::size_t n = static_cast<std::size_t>(value.size());
    if (static_cast<std::size_t>(point.size()) != n || static_cast<std::size_t>(toward.size()) != 3 * n ||
        static_cast<std::size_t>(sigma.size()) != n || x.size() != y.size())
      throw py::value_error(set.name + ": the data's arrays differ in length");
    // The look vectors are read row by row: datum 2 takes elements 6, 7 and 8 of toward.
    for (std::size_t i = 0; i < n; ++i) {
      const auto p = point.data()[i];
      // The index is tested while still signed, because a negative one cast to size_t would turn
      // into a huge position. With 5 points, 0 to 4 pass and 5 is refused.
      if (p < 0 || p >= x.size()) throw py::value_error(set.name + ": a datum's point is not a point");
      set.data.push_back({static_cast<std::size_t>(p),
                          {toward.data()[3 * i], toward.data()[3 * i + 1], toward.data()[3 * i + 2]},
                          value.data()[i], sigma.data()[i]});
    }
    set.correction = static_cast<set_correction>(t[7].cast<int>());
    set.weight = t[8].cast<double>();
    data.push_back(std::move(set));
  }
  return data;
}

// Gives one dict per set in the result's order; the model and residual columns are copies, so they
// outlive the misfit_result.
py::list set_misfits(const misfit_result& r) {
  py::list out;
  for (const set_misfit& s : r.sets) {
    py::dict d;
    d["name"] = s.name;
    d["rms_mm"] = s.rms_mm;
    d["explained"] = s.explained;
    d["chi_square"] = s.chi_square;
    d["correction"] = py::make_tuple(s.correction[0], s.correction[1], s.correction[2]);
    d["model"] = column(s.model);
    d["residual"] = column(s.residual);
    out.append(d);
  }
  return out;
}

void bind_observations(py::module_& m) {
  // Both tables are turned into Python lists once, when the module is set up, and keep the order
  // of the C++ tables.
  py::list words;
  for (const station_word& w : station_words) words.append(std::string(w.word));
  m.attr("station_words") = words;
  py::list units;
  for (const station_unit& u : station_units)
    units.append(py::make_tuple(std::string(u.suffix), u.metres));
  m.attr("station_units") = units;

  m.def(
      "radar_look",
      [](double heading, double incidence) {
        const look_vector l = radar_look(heading, incidence);
        return py::make_tuple(l.east, l.north, l.up);
      },
      "The unit vector towards the satellite (east, north, up).");

  m.def(
      "read_stations",
      [](const std::string& text, std::optional<std::pair<double, double>> origin) {
        // The origin has no default on the Python side, so a caller without one passes None, which
        // leaves o empty.
        std::optional<geo_origin> o;
        if (origin) o = geo_origin{origin->first, origin->second};
        const station_table t = read_stations(text, o);
        // The reader reports a bad table as text in the result instead of throwing, so it must be
        // looked at before any station is used.
        if (!t.refusal.empty()) throw py::value_error(t.refusal);
        py::dict out;
        // Names form a plain list of strings beside the float64 columns; entry i of each belongs
        // to the same station.
        std::vector<std::string> names;
        for (const station& s : t.stations) names.push_back(s.name);
        out["station"] = names;
        out["x"] = column_of(t.stations, &station::x);
        out["y"] = column_of(t.stations, &station::y);
        out["lon"] = column_of(t.stations, &station::lon);
        out["lat"] = column_of(t.stations, &station::lat);
        out["east"] = column_of(t.stations, &station::east);
        out["north"] = column_of(t.stations, &station::north);
        out["up"] = column_of(t.stations, &station::up);
        out["sigma_east"] = column_of(t.stations, &station::sigma_east);
        out["sigma_north"] = column_of(t.stations, &station::sigma_north);
        out["sigma_up"] = column_of(t.stations, &station::sigma_up);
        return out;
      },
      py::arg("text"), py::arg("origin"), "The stations of a table's text, or ValueError.");

  m.def(
      "quadtree",
      [](const double_array& value, const double_array& x, const double_array& y,
         std::optional<double_array> look_east, std::optional<double_array> look_north,
         std::optional<double_array> look_up, std::array<double, 3> look, double threshold,
         std::size_t smallest, std::size_t largest, double share) {
        if (value.ndim() != 2) throw py::value_error("the map must have two dimensions");
        const std::size_t n = static_cast<std::size_t>(value.size());
        radar_map map;
        map.rows = static_cast<std::size_t>(value.shape(0));
        map.columns = static_cast<std::size_t>(value.shape(1));
        // The map only borrows the arrays' memory; the function's arguments keep them alive until
        // the leaves are made. Values lie row by row, so with 100 columns, row 2, column 5 is
        // element 205.
        map.value = value.data();
        // Multiplying by 0 leaves the pointer where it was: the term is there only so that the
        // length check runs before the pointer is stored.
        map.x = x.data() + 0 * size_of(x, n, "x");
        map.y = y.data() + 0 * size_of(y, n, "y");
        if (look_east) {
          map.look_east = look_east->data() + 0 * size_of(*look_east, n, "look_east");
          map.look_north = look_north->data() + 0 * size_of(*look_north, n, "look_north");
          map.look_up = look_up->data() + 0 * size_of(*look_up, n, "look_up");
        }
        std::copy(look.begin(), look.end(), map.look);
        const quadtree_options options{threshold, smallest, largest, share};
        // A null pointer means the options are acceptable; otherwise the text becomes the
        // ValueError, before any work on the map starts.
        if (const char* why = quadtree_refusal(options)) throw py::value_error(why);
        std::vector<quadtree_leaf> leaves;
        {
          // Other Python threads can run while the tree is built, as only plain C++ data is
          // touched here. The scope must close before the dict below is made, since creating
          // Python objects needs the lock.
          py::gil_scoped_release unlocked;
          leaves = quadtree(map, options);
        }
        py::dict out;
        out["x"] = column_of(leaves, &quadtree_leaf::x);
        out["y"] = column_of(leaves, &quadtree_leaf::y);
        out["value"] = column_of(leaves, &quadtree_leaf::value);
        out["look_east"] = column_of(leaves, &quadtree_leaf::look_east);
        out["look_north"] = column_of(leaves, &quadtree_leaf::look_north);
        out["look_up"] = column_of(leaves, &quadtree_leaf::look_up);
        out["count"] = column_of(leaves, &quadtree_leaf::count);
        out["row"] = column_of(leaves, &quadtree_leaf::row);
        out["column"] = column_of(leaves, &quadtree_leaf::column);
        out["size"] = column_of(leaves, &quadtree_leaf::size);
        return out;
      },
      "The quadtree's leaves of a map, as columns.");

  // A set is (name, x, y, point, toward (n x 3), value, sigma, correction
  // 0/1/2, weight); the model a function (x, y) -> (east, north, up).
  m.def(
      "misfit",
      [](const py::list& sets, const py::function& model) {
        const std::vector<data_set> data = data_sets_from(sets);
        // Adapts the Python function to the callback that misfit expects. The interpreter lock
        // stays held throughout this binding, unlike in quadtree, because the callback runs Python
        // code.
        const motion_at at = [&model](const double* x, const double* y, std::size_t n,
                                      enu_displacement* out) {
          // The function gets its own copies of the coordinates, so it may change or keep them
          // without touching the caller's buffers.
          double_array xs(static_cast<py::ssize_t>(n)), ys(static_cast<py::ssize_t>(n));
          std::copy(x, x + n, xs.mutable_data());
          std::copy(y, y + n, ys.mutable_data());
          // Any sequence of three is accepted, for a list or a 3 x n array is converted to a tuple
          // here.
          const py::tuple enu = model(xs, ys);
          if (enu.size() != 3) throw py::value_error("the model must give (east, north, up)");
          const double_array e = enu[0].cast<double_array>(), no = enu[1].cast<double_array>(),
                             u = enu[2].cast<double_array>();
          // Lengths are checked before the loop reads by index. A bare number counts as one value,
          // so it passes only when n is 1.
          if (static_cast<std::size_t>(e.size()) != n || static_cast<std::size_t>(no.size()) != n ||
              static_cast<std::size_t>(u.size()) != n)
            throw py::value_error("the model must give one value a point");
          for (std::size_t i = 0; i < n; ++i) out[i] = {e.data()[i], no.data()[i], u.data()[i]};
        };
        const misfit_result r = misfit(data, at);
        if (!r.refusal.empty()) throw py::value_error(r.refusal);
        py::list out = set_misfits(r);
        return py::make_tuple(out, r.chi_square);
      },
      "The misfit of a model over data sets.");

  m.def(
      "split_fault",
      [](const std::vector<double>& values, std::size_t along, std::size_t down) {
        std::vector<std::vector<double>> out;
        for (const elastic_fault& p : split_fault(elastic_from(values), along, down))
          out.push_back(values_of(p));
        return out;
      },
      "The fault's values cut into along x down patches' values.");

  m.def(
      "greens",
      [](const std::vector<std::vector<double>>& patches, const double_array& x,
         const double_array& y, const double_array& look_east, const double_array& look_north,
         const double_array& look_up) {
        std::vector<elastic_fault> faults;
        for (const auto& values : patches) faults.push_back(elastic_from(values));
        const std::size_t n = static_cast<std::size_t>(x.size());
        size_of(y, n, "y");
        size_of(look_east, n, "look_east");
        size_of(look_north, n, "look_north");
        size_of(look_up, n, "look_up");
        // Each point has a row and each patch two columns: 500 points and 6 patches give 500 x 12.
        // The memory starts uninitialised, so the blocks below must cover every row.
        double_array out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(2 * faults.size())});
        double* matrix = out.mutable_data();
        {
          // Rows are independent: blocks of them side by side, the same bits.
          py::gil_scoped_release unlocked;
          // Small jobs get fewer threads: 200 points allow 1 and 1000 allow at most 4. The 1 +
          // keeps this cap above zero even for no points.
          const std::size_t threads = std::min<std::size_t>(fill_threads(), 1 + n / 256);
          std::vector<std::thread> started;
          const auto block = [&](std::size_t k) {
            // Neighbouring blocks share a bound, so no row is skipped or done twice: 1000 rows on
            // 3 threads split at 333 and 666.
            greens_matrix(faults, x.data(), y.data(), look_east.data(), look_north.data(),
                          look_up.data(), n * k / threads, n * (k + 1) / threads, matrix);
          };
          // The calling thread takes block 0 itself, so a single block starts no thread.
          for (std::size_t k = 1; k < threads; ++k) started.emplace_back(block, k);
          block(0);
          // The blocks refer to local variables and write into out, so all must finish before this
          // scope ends and the array is returned.
          for (std::thread& t : started) t.join();
        }
        return out;
      },
      "The Green's matrix of the patches at the points along their look vectors.");
}
