// A cube built and read through the format worker, so that the tool itself
// links no netCDF: the same steps as the worker's cube_encoder and
// cube_reader, each one request on a session of its own worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "slipkit/grid_chunks.hpp"
#include "slipkit/cube_layout.hpp"
#include "slipkit/format_client.hpp"
#include "slipkit/file_replace.hpp"

namespace slipkit {

// Builds a cube file grid by grid, as cube_encoder does; a grid never put
// reads as the fill value. Calls take turns. Each throws std::runtime_error
// with the worker's reason, or std::bad_alloc when memory ran out there.
class cube_writer {
 public:
  // The worker writes the file in its place as it is made, the grids'
  // chunks as they are put.
  cube_writer(format_session& session, const cube_layout& layout, const cube_place& place);

  // Stores the grid of number `grid`, counted over the axes with the last one
  // running fastest, packed by pack_grid. The file's bytes follow the order
  // of the puts.
  void put(std::size_t grid, const packed_grid& packed);
  // The same for lattice_points floats of each component, packed here.
  void put(std::size_t grid, grid_values values);
  // Ends the file; one in a temporary of the worker's own goes to `sink`
  // piece by piece, as it comes from the worker. Returns 0 or the sink's
  // errno (and stops there).
  int finish(const content_sink& sink);

 private:
  format_session& session_;
  std::uint32_t handle_;
};

// Reads a cube file back grid by grid, as cube_reader does; throws as above,
// "it holds no cube of grids" and the like for a file that is not a cube.
class cube_source {
 public:
  cube_source(format_session& session, const std::filesystem::path& file);

  const cube_layout& layout() const { return layout_; }
  // The grid of number `grid`, as put() takes it.
  std::vector<std::vector<float>> get(std::size_t grid) const;

 private:
  format_session& session_;
  std::uint32_t handle_;
  cube_layout layout_;
};

// Writes the cube of `layout` into `file`, as a sweep and a merge both do:
// `put_grids` stores the grids with the writer given, and the file takes the
// place of any earlier one only once it is whole. Any failure on the way
// throws std::runtime_error "cannot write FILE: reason" (a reason that says
// "cannot write ..." already stays as it is), memory running out included.
void write_cube_file(format_session& session, const cube_layout& layout,
                     const std::filesystem::path& file,
                     const std::function<void(cube_writer&)>& put_grids);

}  // namespace slipkit
