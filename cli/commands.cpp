#include "commands.hpp"

#include "outputs.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/tiff_out.hpp"
#include "values.hpp"

namespace slipkit {

const std::string& required(const std::optional<std::string>& value, const char* flag) {
  if (!value) throw usage_error(std::string(flag) + " is required");
  return *value;
}

CLI::App* grid_command::add_to(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("grid", "Evaluate the fault model and write its grid (as slipgrid does).");
  command
      ->add_option("--type", type_,
                   "fault type: " + fault_word_list() + " (only the first two letters count)")
      ->type_name("WORD");
  command->add_option("--strike", strike_, "strike, degrees clockwise from north")
      ->type_name("NUMBER");
  command->add_option("--alpha", alpha_, "alpha: the larger, the sharper the step across the trace")
      ->type_name("NUMBER");
  output_ = grid_file_name;
  command
      ->add_option("-o,--output", output_,
                   "the grid file: .out (the classic grid) or .nc (netCDF-4)")
      ->type_name("FILE")
      ->capture_default_str();
  return command;
}

void grid_command::run() const {
  const fault answers{type_value("--type", required(type_, "--type")),
                      number_value("--strike", required(strike_, "--strike")),
                      number_value("--alpha", required(alpha_, "--alpha"))};
  check_model(answers, *strike_);
  const file_format format = output_format("-o", output_, output_kind::grid);
  write_grid_output(output_, format, make_grid(answers, fill_threads()));
}

CLI::App* picture_command::add_to(CLI::App& app) {
  CLI::App* command =
      arrows_
          ? app.add_subcommand(
                "arrows", "Draw the grid as arrows (as arrowmap does, or thinarrows with --keep).")
          : app.add_subcommand("fringes",
                               "Draw the east displacement as colour fringes (as fringemap does).");
  if (arrows_)
    command
        ->add_option("--keep", keep_,
                     "the fraction of arrows to keep, the same share thinarrows keeps")
        ->type_name("FRACTION");
  input_ = grid_file_name;
  command->add_option("-i,--input", input_, "the grid file to draw")
      ->type_name("GRID")
      ->capture_default_str();
  output_ = arrows_ ? arrow_file_name : fringe_file_name;
  command->add_option("-o,--output", output_, "the picture: .tif (the classic picture) or .png")
      ->type_name("FILE")
      ->capture_default_str();
  return command;
}

void picture_command::run() const {
  picture_job picture{arrows_ ? output_kind::arrows : output_kind::fringes, std::nullopt};
  if (keep_) picture.keep = number_value("--keep", *keep_);
  const file_format format = output_format("-o", output_, picture.kind);
  const grid_file grid = read_disp_grid(input_);
  write_picture_output(output_, format, picture, grid.view());
}

}  // namespace slipkit
