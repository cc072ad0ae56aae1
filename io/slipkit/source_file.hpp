// A model's sources from JSON text: a list of objects, each with its "kind"
// (a word of source_kinds) and any of its kind's parameters by name, the
// rest at their defaults:
//   [{"kind": "fault", "strike": 10, "rake": 180},
//    {"kind": "chamber", "depth": 3, "volume": 2e6, "x": 5}]
// With a place on the Earth for the map's centre, a source may give "lon"
// and "lat" (degrees) in place of "x" and "y".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/map_place.hpp"
#include "slipkit/sources.hpp"

namespace slipkit {

// The sources of the text, each passing source_refusal. Throws usage_error
// "source 3: volume: 1e+20 is out of range: ..." (sources count from 1),
// "source 2: no parameter 'dpth'; a chamber's are depth, volume, x, y,
// poisson", "not JSON: ..." or "an empty list: a model needs a source", and
// never takes more than max_sources. `placed` is set when a source gave lon
// and lat.
std::vector<model_source> read_source_list(std::string_view text,
                                           const std::optional<geo_origin>& origin,
                                           bool* placed = nullptr);

// The whole text of a file: a model's, a station table, a file of points.
// Throws std::runtime_error "cannot read <name>: <reason>" ("Is a directory"
// for a folder).
std::string read_text_file(const std::filesystem::path& name);

// The x and y (km) of a place by the map's projection about the origin, or
// usage_error "<what>: ..." for a place off the map.
std::pair<double, double> place_on_map(std::string_view what, const geo_origin& origin,
                                       double lon, double lat);

}  // namespace slipkit
