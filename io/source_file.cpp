/*
 * Turns JSON text into a model's sources, and reads whole files into strings. The text is parsed
 * into a list, each object starts from its kind's default values, and its own keys overwrite them
 * one at a time after a range check. A place given as lon and lat is held back until all keys are
 * seen, then projected into x and y. Refusals about one source are thrown without its number,
 * which the list reader adds on the way out; the first refusal ends the whole read.
 */
#include "slipkit/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <string>

#include "slipkit/map_place.hpp"
#include "slipkit/flag_values.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

// In the file's order, so that a refusal names the first bad key.
using json = nlohmann::ordered_json;

// "a chamber's are depth, volume, x, y and poisson".
std::string names_of(const source_kind& kind, bool placed) {
  std::string names;
  for (std::size_t i = 0; i < kind.parameters.size(); ++i)
    names += (i == 0 ? "" : i + 1 == kind.parameters.size() ? " and " : ", ") +
             std::string(kind.parameters[i].name);
  return "a " + std::string(kind.word) + "'s are " + names + (placed ? ", or lon and lat for x and y" : "");
}

std::string json_type(const json& value) {
  return value.is_number() ? "a number" : value.is_string() ? "a string" : value.is_boolean() ? "true or false"
         : value.is_null() ? "null" : value.is_array() ? "a list" : "an object";
}

// Builds one source or throws usage_error without saying which source it is. With ordered_json the
// keys are visited as typed, so of two bad keys the earlier one is reported.
model_source read_source(const json& item, const std::optional<geo_origin>& origin, bool* placed) {
  if (!item.is_object()) throw usage_error("is " + json_type(item) + ", not an object");
  const auto kind_item = item.find("kind");
  if (kind_item == item.end())
    throw usage_error("has no \"kind\"; the kinds are " + source_kind_words());
  if (!kind_item->is_string())
    throw usage_error("kind: " + json_type(*kind_item) + " is no kind; the kinds are " +
                      source_kind_words());
  // get_ref throws the JSON library's own exception on a value that isn't a string, so the
  // is_string check has to come first.
  const std::string& word = kind_item->get_ref<const std::string&>();
  const source_kind* kind = find_source_kind(word);
  if (!kind)
    throw usage_error("kind: " + quote_answer(word) + " is no kind; the kinds are " +
                      source_kind_words());
  model_source s = default_source(*kind);
  std::optional<double> lon, lat;
  bool by_xy = false;
  for (const auto& [name, value] : item.items()) {
    if (name == "kind") continue;
    const bool geographic = name == "lon" || name == "lat";
    const parameter* p = find_parameter(kind->parameters, name);
    // Past this check p can be null only for lon or lat with an origin given, and those two leave
    // the loop before p is used.
    if (!p && !(geographic && origin))
      throw usage_error(
          "no parameter " + quote_answer(name) + "; " + names_of(*kind, origin.has_value()) +
          (geographic ? " (lon and lat need --origin)" : name == "cell" ? " (the cell is --cell's)" : ""));
    if (!value.is_number())
      throw usage_error(name + ": " + json_type(value) + " is not a number");
    const double number = value.get<double>();
    if (geographic) {
      (name == "lon" ? lon : lat) = number;
      continue;
    }
    if (const std::string why = range_refusal(*p, number); !why.empty())
      throw usage_error(name + ": " + why);
    // The values stand in the order of the kind's parameter table, so p's distance from its start
    // is the index: the table's second parameter goes to values[1].
    s.values[p - kind->parameters.data()] = number;
    by_xy = by_xy || name == "x" || name == "y";
  }
  // Waits for the end of the loop because lon, lat, x and y may come in any order.
  if (lon || lat) {
    if (!lon || !lat) throw usage_error(lon ? "lon without lat" : "lat without lon");
    if (by_xy) throw usage_error("both lon and lat, and x or y: give one place");
    const auto [x, y] = place_on_map("", *origin, *lon, *lat);
    // Set to true but not cleared here, so one flag can serve the whole list; the caller sets it
    // to false beforehand.
    if (placed) *placed = true;
    for (const auto& [name, value] : {std::pair{"x", x}, {"y", y}}) {
      const parameter* p = find_parameter(kind->parameters, name);
      // A place on the Earth can still project to more kilometres than x or y may hold, so the
      // results pass the same range check as typed values.
      if (const std::string why = range_refusal(*p, value); !why.empty())
        throw usage_error("lon and lat: the place is too far off the map: " + why);
      s.values[p - kind->parameters.data()] = value;
    }
  }
  return s;
}

}  // namespace

std::string read_text_file(const std::filesystem::path& name) {
  const auto failed = [&](int error) {
    return std::runtime_error("cannot read " + quote_name(name.string()) + ": " + std::strerror(error));
  };
  const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw failed(errno);
  std::string text;
  char buffer[65536];
  int error = 0;
  struct stat status {};
  // Opening a folder read-only succeeds, so it is refused here. Should fstat itself fail, the read
  // loop goes ahead and reports its own error.
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
  while (error == 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    // A read interrupted by a signal before it got anything is tried again rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    else text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // The reason was copied out of errno before close, which may overwrite it.
  if (error != 0) throw failed(error);
  return text;
}

std::pair<double, double> place_on_map(std::string_view what, const geo_origin& origin, double lon,
                                       double lat) {
  const std::string prefix = what.empty() ? "" : std::string(what) + ": ";
  // Written as a negated "inside" test so that a NaN, for which every comparison is false, is
  // refused too.
  if (!(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90))
    throw usage_error(prefix + number_text(lon) + "," + number_text(lat) +
                      " is off the Earth: the longitude is from -180 to 180 degrees, the "
                      "latitude from -90 to 90");
  const std::optional<map_point> at = map_point_of(origin, {lon, lat});
  if (!at)
    throw usage_error(prefix + number_text(lon) + "," + number_text(lat) +
                      " is about the origin's antipode, where the map has no direction");
  return {at->x, at->y};
}

std::vector<model_source> read_source_list(std::string_view text,
                                           const std::optional<geo_origin>& origin, bool* placed) {
  json list;
  try {
    list = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& error) {
    // "parse error at line 1, column 3: syntax error while parsing value -
    // invalid literal", without the echo of what was read, which may be
    // anything.
    std::string why = error.what();
    // The library's message opens with a bracketed exception id, which is cut off here.
    if (const auto at = why.find("parse error"); at != std::string::npos) why = why.substr(at);
    if (const auto echo = why.find("; last read"); echo != std::string::npos) why.resize(echo);
    throw usage_error("not JSON: " + why);
  }
  if (!list.is_array())
    throw usage_error("is " + json_type(list) + ", not a list of sources ([{\"kind\": ...}, ...])");
  if (list.empty()) throw usage_error("an empty list: a model needs at least one source");
  if (list.size() > max_sources)
    throw usage_error(std::to_string(list.size()) + " sources, more than the " +
                      std::to_string(max_sources) + " a model takes");
  std::vector<model_source> sources;
  sources.reserve(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    try {
      sources.push_back(read_source(list[k], origin, placed));
    } catch (const usage_error& why) {
      // k counts from 0 and the message from 1, so a fault in list[2] reads "source 3: ...". Only
      // usage_error gets the number; other exceptions pass unchanged.
      throw usage_error("source " + std::to_string(k + 1) + ": " + why.what());
    }
  }
  return sources;
}

}  // namespace slipkit
