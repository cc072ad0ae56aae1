// The fit for Python: sources, data sets and free parameters in, the search's
// minima and the posterior's samples out, and the result laid out as the
// tool's result file. The fit runs on a thread of its own with its tasks on
// the module's pool, while the calling thread, the interpreter's lock
// released, looks for Ctrl-C a few times a second.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings.hpp"
#include "slipkit/fit.hpp"
#include "slipkit/fit_netcdf.hpp"
#include "slipkit/parallel_fill.hpp"

namespace py = pybind11;
using namespace slipkit;

namespace {

using source_pairs = std::vector<std::pair<std::string, std::vector<double>>>;
using bounds_list = std::vector<std::tuple<std::string, double, double>>;
using double_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// What a result's file is laid out from, kept by the FitResult.
struct kept_fit {
  fit_problem problem;
  fit_result result;
};

// How often the calling thread looks for a signal while the fit runs.
constexpr auto signal_look = std::chrono::milliseconds(50);

// The free parameters of (name, low, high) triples; ValueError with
// find_free's reason for a name the model lacks.
std::vector<free_parameter> free_from(std::span<const model_source> sources,
                                      const bounds_list& list) {
  std::vector<free_parameter> free;
  for (const auto& [name, low, high] : list) {
    const free_lookup found = find_free(sources, name);
    if (!found.refusal.empty()) throw py::value_error(found.refusal);
    free.push_back({found.source, found.row, low, high});
  }
  return free;
}

py::list pairs_of(std::span<const model_source> sources) {
  py::list out;
  for (const model_source& s : sources)
    out.append(py::make_tuple(std::string(s.kind->word), s.values));
  return out;
}

// Runs fit() on its own thread, the tasks on `threads` of the pool. Ctrl-C
// sets the fit's stop and, once it has ended, raises KeyboardInterrupt.
fit_result fit_watched(const fit_problem& problem, fit_options options, unsigned threads) {
  std::atomic<bool> stop{false};
  options.stop = &stop;
  options.run = [threads, &stop](std::size_t count, const std::function<void(std::size_t)>& task) {
    run_tasks_on_pool(count, threads, task, [&stop] { return !stop.load(); });
  };
  fit_result result;
  std::exception_ptr failure;
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
  bool interrupted = false;
  {
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
      try {
        result = fit(problem, options);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(m);
      done = true;
      ended.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    while (!ended.wait_for(lock, signal_look, [&] { return done; })) {
      if (interrupted) continue;
      lock.unlock();
      {
        const py::gil_scoped_acquire locked;
        interrupted = PyErr_CheckSignals() != 0;
      }
      if (interrupted) stop = true;
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return result;
}

// A variable's values as an array of its dimensions' shape: float64, int32,
// float32 by its type, or an object array of str.
py::array values_of(const fit_file& file, const fit_variable& v) {
  std::vector<py::ssize_t> shape;
  for (const std::string& d : v.dimensions)
    for (const auto& [name, length] : file.dimensions)
      if (name == d) shape.push_back(static_cast<py::ssize_t>(length));
  const auto filled = [&](auto zero) {
    py::array_t<decltype(zero)> a(shape);
    std::copy(v.numbers.begin(), v.numbers.end(), a.mutable_data());
    return py::array(a);
  };
  switch (v.type) {
    case fit_value_type::real: return filled(double{});
    case fit_value_type::whole: return filled(std::int32_t{});
    case fit_value_type::single: return filled(float{});
    case fit_value_type::text: break;
  }
  py::list words;
  for (const std::string& w : v.words) words.append(py::str(w));
  return py::module_::import("numpy").attr("array")(words, py::arg("dtype") = "O").attr(
      "reshape")(py::tuple(py::cast(shape)));
}

// The laid-out file as Python values: its dimensions as (name, length), its
// variables as (name, dimensions, values, texts), its global attributes.
py::dict file_of(const fit_file& file) {
  py::dict out;
  py::list dimensions, variables;
  for (const auto& [name, length] : file.dimensions)
    dimensions.append(py::make_tuple(name, length));
  for (const fit_variable& v : file.variables) {
    py::dict texts;
    for (const auto& [name, text] : v.texts) texts[py::str(name)] = text;
    variables.append(py::make_tuple(v.name, py::tuple(py::cast(v.dimensions)), values_of(file, v),
                                    texts));
  }
  py::dict attributes;
  const py::object uint64 = py::module_::import("numpy").attr("uint64");
  for (const auto& [name, text] : file.texts) attributes[py::str(name)] = text;
  for (const auto& [name, count] : file.counts) attributes[py::str(name)] = uint64(count);
  for (const auto& [name, number] : file.numbers) attributes[py::str(name)] = number;
  out["dimensions"] = dimensions;
  out["variables"] = variables;
  out["attributes"] = attributes;
  return out;
}

}  // namespace

void bind_fit(py::module_& m) {
  py::class_<kept_fit, std::shared_ptr<kept_fit>>(m, "KeptFit",
                                                   "A fit's problem and result, for its file.");
  m.def(
      "fit_file",
      [](const kept_fit& kept, double cell, std::string history, std::uint64_t seed,
         std::vector<double> truth) {
        if (!truth.empty() && truth.size() != kept.problem.free.size())
          throw py::value_error("truth: expected one value for each free parameter");
        fit_grid grid;
        {
          py::gil_scoped_release unlocked;
          grid = best_model_grid(kept.result.best, cell, std::nullopt, fill_threads());
        }
        const fit_file_about about{fit_title(kept.problem, kept.result), std::move(history), seed,
                                   std::move(truth)};
        return file_of(fit_layout(kept.problem, kept.result, grid, about));
      },
      "The result file's layout of a kept fit, its best model's grid at cell km: dimensions, "
      "variables (name, dimensions, values, texts) and attributes.");
  m.def(
      "fit",
      [](const source_pairs& pairs, const py::list& sets, const bounds_list& free,
         std::uint64_t seed, std::size_t samples, std::size_t chains, std::size_t starts,
         std::optional<unsigned> threads) {
        fit_problem problem{sources_from(pairs), {}, data_sets_from(sets)};
        problem.free = free_from(problem.sources, free);
        if (const std::string why = fit_refusal(problem); !why.empty()) throw py::value_error(why);
        if (const std::string why = samples_refusal(samples, problem.free.size()); !why.empty())
          throw py::value_error("samples: " + why);
        fit_options options;
        options.seed = seed;
        options.samples = samples;
        options.chains = chains;
        options.starts = starts;
        const unsigned pool = threads ? std::max(1u, *threads) : fill_threads();
        const auto kept = std::make_shared<kept_fit>();
        kept->result = fit_watched(problem, options, pool);
        const fit_result& r = kept->result;
        if (!r.refusal.empty()) throw py::value_error(r.refusal);

        const std::size_t k = problem.free.size();
        py::dict out;
        py::list minima;
        for (const fit_minimum& mi : r.minima) {
          py::dict d;
          d["what"] = mi.what;
          d["values"] = mi.values;
          d["chi_square"] = mi.chi_square;
          d["within_noise"] = mi.within_noise;
          minima.append(d);
        }
        out["minima"] = minima;
        py::list estimates;
        for (const parameter_estimate& e : r.parameters)
          estimates.append(
              py::make_tuple(e.name, e.unit, e.best, e.median, e.low, e.high, e.r_hat));
        out["estimates"] = estimates;
        out["mw"] = py::make_tuple(r.mw_best, r.mw_median, r.mw_low, r.mw_high);
        out["best"] = pairs_of(r.best);
        out["misfit"] = py::make_tuple(set_misfits(r.best_misfit), r.best_misfit.chi_square);
        const auto rows = static_cast<py::ssize_t>(r.chains * r.samples_per_chain);
        double_array drawn({rows, static_cast<py::ssize_t>(k)});
        std::copy(r.samples.begin(), r.samples.end(), drawn.mutable_data());
        out["samples"] = drawn;
        double_array chi(rows);
        std::copy(r.sample_chi_square.begin(), r.sample_chi_square.end(), chi.mutable_data());
        out["sample_chi_square"] = chi;
        out["chains"] = r.chains;
        out["samples_per_chain"] = r.samples_per_chain;
        out["acceptance"] = r.acceptance;
        out["warnings"] = r.warnings;
        out["fingerprint"] = fit_fingerprint(r);
        kept->problem = std::move(problem);
        out["kept"] = kept;
        return out;
      },
      "The fit of (kind, values) sources to data sets over (name, low, high) free parameters.");
}
