#include "slipkit/geotiff_grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "slipkit/grid_chunks.hpp"
#include "slipkit/grid_layout.hpp"
#include "slipkit/map_projection.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/parameters.hpp"

namespace slipkit {

namespace {

// TIFF field types.
enum : std::uint16_t { tiff_ascii = 2, tiff_short = 3, tiff_long = 4, tiff_double = 12 };

// The strips: 4 rows of one band each, deflated at level 4.
constexpr int rows_per_strip = 4;
constexpr int strips_per_band = lattice_side / rows_per_strip;
static_assert(lattice_side % rows_per_strip == 0);
constexpr int deflate_level = 4;
constexpr std::size_t strip_raw_bytes = std::size_t(rows_per_strip) * lattice_side * 4;

// Where an entry's value comes from.
enum class field {
  number,          // `number`
  band_count,      // 2, or 3 with up
  per_band,        // `number` once for each band
  per_extra_band,  // `number` for each band after the first
  strip_offsets,
  strip_byte_counts,
  description,  // the grid's title
  software,     // the kit and its version
  pixel_scale,  // the cell, across and down
  tiepoint,     // the raster's corner on the map
  geo_keys,     // the CRS, in GeoTIFF's keys
  geo_doubles,  // and the keys' numbers
  geo_ascii,    // and names
  metadata,     // GDAL's XML
  nodata,       // NaN
};

struct ifd_entry {
  std::uint16_t tag;
  std::uint16_t type;
  field what;
  std::uint32_t number = 0;
};

// clang-format off
constexpr ifd_entry directory[] = {
    {256,   tiff_short,  field::number, lattice_side},   // ImageWidth
    {257,   tiff_short,  field::number, lattice_side},   // ImageLength
    {258,   tiff_short,  field::per_band, 32},           // BitsPerSample
    {259,   tiff_short,  field::number, 8},              // Compression: deflate
    {262,   tiff_short,  field::number, 1},              // PhotometricInterpretation: BlackIsZero
    {270,   tiff_ascii,  field::description},            // ImageDescription
    {273,   tiff_long,   field::strip_offsets},          // StripOffsets
    {277,   tiff_short,  field::band_count},             // SamplesPerPixel
    {278,   tiff_short,  field::number, rows_per_strip}, // RowsPerStrip
    {279,   tiff_long,   field::strip_byte_counts},      // StripByteCounts
    {284,   tiff_short,  field::number, 2},              // PlanarConfiguration: band after band
    {305,   tiff_ascii,  field::software},               // Software
    {317,   tiff_short,  field::number, 3},              // Predictor: floating point
    {338,   tiff_short,  field::per_extra_band, 0},      // ExtraSamples: unspecified
    {339,   tiff_short,  field::per_band, 3},            // SampleFormat: IEEE floating point
    {33550, tiff_double, field::pixel_scale},            // ModelPixelScale
    {33922, tiff_double, field::tiepoint},               // ModelTiepoint
    {34735, tiff_short,  field::geo_keys},               // GeoKeyDirectory
    {34736, tiff_double, field::geo_doubles},            // GeoDoubleParams
    {34737, tiff_ascii,  field::geo_ascii},              // GeoAsciiParams
    {42112, tiff_ascii,  field::metadata},               // GDAL_METADATA
    {42113, tiff_ascii,  field::nodata},                 // GDAL_NODATA
};
// clang-format on
constexpr std::size_t entries = std::size(directory);

// The order in which the values too long for their entries follow the
// directory (libtiff's order of writing them), each at an even offset; the
// strips follow the last at once, band after band.
constexpr std::uint16_t value_order[] = {258,   279,   273,   339,   270,   305,
                                         42112, 33550, 33922, 34735, 34736, 34737};

constexpr std::size_t index_of(std::uint16_t tag) {
  for (std::size_t i = 0; i < entries; ++i)
    if (directory[i].tag == tag) return i;
  return entries;
}

// The header (8 bytes), the entry count, the entries, no next directory.
constexpr std::uint32_t directory_end = 8 + 2 + 12 * entries + 4;

// The offset of each entry's value from the values' sizes in bytes (one that
// fits in 4 bytes sits in its entry: offset 0), and where the strips begin.
struct value_layout {
  std::array<std::uint32_t, entries> offset{};
  std::uint32_t strips = directory_end;
};
constexpr value_layout layout_of(const std::array<std::uint32_t, entries>& size) {
  value_layout l;
  for (const std::uint16_t tag : value_order) {
    const std::size_t i = index_of(tag);
    if (size[i] <= 4) continue;
    l.offset[i] = l.strips + (l.strips & 1);
    l.strips = l.offset[i] + size[i];
  }
  return l;
}

constexpr std::uint32_t type_bytes(std::uint16_t type) {
  return type == tiff_ascii ? 1 : type == tiff_short ? 2 : type == tiff_long ? 4 : 8;
}

// The values' sizes for `bands` bands and the texts' lengths given.
constexpr std::array<std::uint32_t, entries> sizes_for(int bands, std::uint32_t description,
                                                       std::uint32_t software) {
  std::array<std::uint32_t, entries> size{};
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint32_t count = 1;
    switch (directory[i].what) {
      case field::per_band: count = bands; break;
      case field::per_extra_band: count = bands - 1; break;
      case field::strip_offsets:
      case field::strip_byte_counts: count = bands * strips_per_band; break;
      case field::description: count = description; break;
      case field::software: count = software; break;
      default: break;
    }
    size[i] = count * type_bytes(directory[i].type);
  }
  return size;
}

// Whether every value too long for its entry has its place in value_order.
constexpr bool all_placed(const std::array<std::uint32_t, entries>& size) {
  const value_layout l = layout_of(size);
  for (std::size_t i = 0; i < entries; ++i)
    if (size[i] > 4 && l.offset[i] == 0) return false;
  return true;
}
static_assert(all_placed(sizes_for(2, 5, 5)) && all_placed(sizes_for(3, 5, 5)));

// The start of the layout as GDAL lays it out, for the default elastic
// fault's title (116 bytes with its NUL) and a classic grid's (99), both by
// "slipkit 1.0.0".
static_assert(index_of(42113) + 1 == entries);
static_assert(directory_end == 278);
static_assert(layout_of(sizes_for(3, 116, 14)).offset[index_of(258)] == 278);
static_assert(layout_of(sizes_for(3, 116, 14)).offset[index_of(279)] == 284);
static_assert(layout_of(sizes_for(3, 116, 14)).offset[index_of(273)] == 1820);
static_assert(layout_of(sizes_for(3, 116, 14)).offset[index_of(339)] == 3356);
static_assert(layout_of(sizes_for(3, 116, 14)).offset[index_of(270)] == 3362);
static_assert(layout_of(sizes_for(2, 99, 14)).offset[index_of(279)] == 278);
static_assert(layout_of(sizes_for(2, 99, 14)).offset[index_of(270)] == 2326);

// The GeoKeys. A local frame: a user-defined projected CRS in km, named; on
// the Earth: a user-defined azimuthal equidistant projection of WGS 84
// centred on the origin, in km. Each key is (id, location, count, value):
// location 0 holds the value itself, 34736 an index into the doubles, 34737
// an offset into the ASCII, whose names each end with a bar.
constexpr std::string_view citation_end = "|";
constexpr std::string_view units_citation = "LUnits = kilometre|";
constexpr std::string_view wgs84_citation = "WGS 84|";
constexpr std::uint16_t frame_citation = local_frame_name.size() + citation_end.size();
constexpr std::uint16_t placed_citation = projection_name.size() + citation_end.size();
constexpr std::uint16_t kilometre_units = units_citation.size();

// clang-format off
constexpr std::uint16_t local_keys[] = {
    1, 1, 0, 5,                                 // version 1.1.0, 5 keys
    1025, 0,     1, 1,                          // GTRasterType: PixelIsArea
    1026, 34737, frame_citation, 0,             // GTCitation: the frame's name
    3073, 34737, kilometre_units, frame_citation,  // ProjectedCitation: the unit
    3076, 0,     1, 32767,                      // ProjLinearUnits: user-defined
    3077, 34736, 1, 0,                          // ProjLinearUnitSize: doubles[0] m
};
constexpr std::uint16_t placed_keys[] = {
    1, 1, 0, 18,                                // version 1.1.0, 18 keys
    1024, 0,     1, 1,                          // GTModelType: projected
    1025, 0,     1, 1,                          // GTRasterType: PixelIsArea
    1026, 34737, placed_citation, 0,            // GTCitation: the projection's name
    2048, 0,     1, 4326,                       // GeographicType: WGS 84
    2049, 34737, wgs84_citation.size(), placed_citation,  // GeogCitation
    2054, 0,     1, 9102,                       // GeogAngularUnits: degree
    2057, 34736, 1, 6,                          // GeogSemiMajorAxis
    2059, 34736, 1, 5,                          // GeogInvFlattening
    3072, 0,     1, 32767,                      // ProjectedCSType: user-defined
    3073, 34737, kilometre_units, placed_citation + wgs84_citation.size(),  // ProjectedCitation
    3074, 0,     1, 32767,                      // Projection: user-defined
    3075, 0,     1, 12,                         // ProjCoordTrans: azimuthal equidistant
    3076, 0,     1, 32767,                      // ProjLinearUnits: user-defined
    3077, 34736, 1, 4,                          // ProjLinearUnitSize
    3082, 34736, 1, 2,                          // ProjFalseEasting
    3083, 34736, 1, 3,                          // ProjFalseNorthing
    3088, 34736, 1, 1,                          // ProjCenterLong
    3089, 34736, 1, 0,                          // ProjCenterLat
};
// clang-format on
static_assert(std::size(local_keys) == 4 * (1 + 5) && std::size(placed_keys) == 4 * (1 + 18));
constexpr double metres_per_km = 1000;
constexpr double wgs84_inverse_flattening = 298.257223563;
constexpr double wgs84_semi_major = 6378137;

// A double as the projection's WKT carries it to GeoTIFF: 15 significant
// digits, 14 when 15 show a run of ten nines.
double wkt_rounded(double value) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
  if (std::string_view(text, end - text).find("9999999999") != std::string_view::npos)
    end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 14).ptr;
  double rounded = value;
  std::from_chars(text, end, rounded);
  return rounded;
}

// GDAL's XML escape: the markup characters as entities, a byte-order mark as
// its character reference, control characters but tab, line feed and
// carriage return dropped.
std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (text.substr(i, 3) == "\xEF\xBB\xBF") out += "&#xFEFF;", i += 2;
    else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    else out += static_cast<char>(c);
  }
  return out;
}

// GDAL's order of a dataset's items: by name, ASCII letters as capitals.
bool gdal_key_before(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return upper(x) < upper(y); });
}

struct band_row {
  const char* name;
  const char* description;
};
constexpr band_row bands[] = {
    {"east", "eastward displacement"},
    {"north", "northward displacement"},
    {"up", "upward displacement"},
};

// GDAL's metadata: the dataset's items by name, then each band's. A value is
// escaped twice: once by GDAL, once more by its XML writer.
std::string metadata_xml(const grid_description& about, int band_count) {
  std::vector<std::pair<std::string, std::string>> items = {
      {"history", about.history}, {"model", about.elastic ? "elastic" : "classic"}};
  for (const auto& [name, value] : about.parameters) items.emplace_back(name, number_text(value));
  for (const auto& item : about.words) items.push_back(item);
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return gdal_key_before(a.first, b.first); });
  std::string xml = "<GDALMetadata>\n";
  const auto item = [&](std::string_view name, std::string_view value, std::string_view more) {
    xml += "  <Item name=\"";
    xml += name;
    xml += '"';
    xml += more;
    xml += '>';
    xml += xml_escaped(xml_escaped(value));
    xml += "</Item>\n";
  };
  for (const auto& [name, value] : items) item(name, value, "");
  for (int b = 0; b < band_count; ++b) {
    const std::string sample = " sample=\"" + std::to_string(b) + "\"";
    item("long_name", bands[b].description, sample);
    item("UNITTYPE", about.elastic ? "m" : "1", sample + " role=\"unittype\"");
    item("DESCRIPTION", bands[b].name, sample + " role=\"description\"");
  }
  xml += "</GDALMetadata>\n";
  return xml;
}

// Little-endian values into bytes.
struct byte_writer {
  std::vector<std::uint8_t> bytes;
  void u16(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void f64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
  }
  void text(std::string_view s) {  // with its NUL
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
};

// The strips deflated as one task of the pool.
constexpr int strips_per_task = 8;
static_assert(strips_per_band % strips_per_task == 0);

// One strip: each row's values split into planes of bytes, most significant
// first, and each byte then replaced by its difference from the one before
// (the floating-point predictor), all deflated in zlib's wrapping.
std::vector<std::byte> deflated_strip(const grid_view& grid, int band, int strip) {
  std::array<std::uint8_t, strip_raw_bytes> raw;
  constexpr std::size_t row_bytes = std::size_t(lattice_side) * 4;
  for (int r = 0; r < rows_per_strip; ++r) {
    const int row = strip * rows_per_strip + r;
    std::uint8_t* planes = raw.data() + r * row_bytes;
    for (int column = 0; column < lattice_side; ++column) {
      const auto bits = std::bit_cast<std::uint32_t>(component_of(grid.at(row, column), band));
      for (int plane = 0; plane < 4; ++plane)
        planes[plane * lattice_side + column] = static_cast<std::uint8_t>(bits >> (24 - 8 * plane));
    }
    for (std::size_t i = row_bytes - 1; i > 0; --i)
      planes[i] = static_cast<std::uint8_t>(planes[i] - planes[i - 1]);
  }
  return zlib_deflated(raw, deflate_level);
}

}  // namespace

std::vector<std::byte> encode_geotiff_grid(const grid_view& grid, const grid_description& about,
                                           unsigned threads) {
  const int band_count = about.elastic ? 3 : 2;
  const int strip_count = band_count * strips_per_band;
  std::vector<std::vector<std::byte>> strips(strip_count);
  run_tasks_on_pool(
      strips.size() / strips_per_task, threads,
      [&](std::size_t task) {
        for (std::size_t s = task * strips_per_task; s < (task + 1) * strips_per_task; ++s)
          strips[s] = deflated_strip(grid, static_cast<int>(s) / strips_per_band,
                                     static_cast<int>(s) % strips_per_band);
      },
      [] { return true; });

  // Each entry's value as bytes; the strips' offsets once the layout is known.
  const bool placed = about.origin.has_value();
  std::array<std::vector<std::uint8_t>, entries> value;
  std::array<std::uint32_t, entries> size{};
  for (std::size_t i = 0; i < entries; ++i) {
    const ifd_entry& e = directory[i];
    byte_writer w;
    switch (e.what) {
      case field::number: w.u16(e.number); break;
      case field::band_count: w.u16(band_count); break;
      case field::per_band:
        for (int b = 0; b < band_count; ++b) w.u16(e.number);
        break;
      case field::per_extra_band:
        for (int b = 1; b < band_count; ++b) w.u16(e.number);
        break;
      case field::strip_offsets: w.bytes.resize(4 * strips.size()); break;
      case field::strip_byte_counts:
        for (const auto& strip : strips) w.u32(static_cast<std::uint32_t>(strip.size()));
        break;
      case field::description: w.text(about.title); break;
      case field::software: w.text(about.source); break;
      case field::pixel_scale:
        for (const double d : {about.cell, about.cell, 0.0}) w.f64(d);
        break;
      case field::tiepoint:
        // The raster's (0, 0) at the top-left corner of the top-left pixel; rows go south.
        for (const double d : {0.0, 0.0, 0.0, lattice_x(0, about.cell) - about.cell / 2,
                               lattice_y(lattice_side - 1, about.cell) + about.cell / 2, 0.0})
          w.f64(d);
        break;
      case field::geo_keys:
        for (const std::uint16_t k : placed ? std::span<const std::uint16_t>(placed_keys)
                                            : std::span<const std::uint16_t>(local_keys))
          w.u16(k);
        break;
      case field::geo_doubles:
        if (placed)
          for (const double d : {wkt_rounded(about.origin->lat), wkt_rounded(about.origin->lon),
                                 0.0, 0.0, metres_per_km, wgs84_inverse_flattening,
                                 wgs84_semi_major})
            w.f64(d);
        else
          w.f64(metres_per_km);
        break;
      case field::geo_ascii:
        w.text(placed ? std::string(projection_name) + std::string(citation_end) +
                            std::string(wgs84_citation) + std::string(units_citation)
                      : std::string(local_frame_name) + std::string(citation_end) +
                            std::string(units_citation));
        break;
      case field::metadata: w.text(metadata_xml(about, band_count)); break;
      case field::nodata: w.text("nan"); break;
    }
    size[i] = static_cast<std::uint32_t>(w.bytes.size());
    value[i] = std::move(w.bytes);
  }
  const value_layout l = layout_of(size);
  byte_writer offsets;
  for (std::uint32_t at = l.strips; const auto& strip : strips) {
    offsets.u32(at);
    at += static_cast<std::uint32_t>(strip.size());
  }
  value[index_of(273)] = std::move(offsets.bytes);

  std::size_t total = l.strips;
  for (const auto& strip : strips) total += strip.size();
  std::vector<std::byte> file(total);
  const auto put = [&](std::size_t at, const auto& bytes) {
    std::transform(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                   [](auto b) { return std::byte(b); });
  };
  byte_writer head;
  head.u16('I' | ('I' << 8));  // byte order: little-endian
  head.u16(42);                // TIFF
  head.u32(8);                 // the directory's offset
  head.u16(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    head.u16(directory[i].tag);
    head.u16(directory[i].type);
    head.u32(size[i] / type_bytes(directory[i].type));  // the count
    if (size[i] > 4) {
      head.u32(l.offset[i]);
      put(l.offset[i], value[i]);
    } else {
      value[i].resize(4);  // left-justified in the entry
      head.bytes.insert(head.bytes.end(), value[i].begin(), value[i].end());
    }
  }
  head.u32(0);  // no further directory
  put(0, head.bytes);
  std::size_t at = l.strips;
  for (const auto& strip : strips) put(at, strip), at += strip.size();
  return file;
}

}  // namespace slipkit
