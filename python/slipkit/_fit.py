"""Which source explains the data: the free parameters' best values from their
bounds alone, and their posterior by Markov chain Monte Carlo."""

import numbers
import warnings
from collections import namedtuple

import numpy as np

from ._models import _CELL_DEFAULT, _CLASSES, _cell_value, _source_pairs, _sources_of_attrs
from ._observations import _data_sets, _fault_values, _misfit_datasets, _need_xarray
from ._values import _KINDS, _core, _is_dataset, _number, _xr

Estimate = namedtuple("Estimate", "name unit best median low high r_hat")
Minimum = namedtuple("Minimum", "what values chi_square within_noise")
Magnitude = namedtuple("Magnitude", "best median low high")


def _fit_pairs(who, sources):
    """The (kind, values) sources of a model: a fault's keywords (a dict
    without "kind"), a slipkit.Fault or slipkit.Chamber, a dict with a "kind",
    a grid of slipkit.elastic or slipkit.model (its sources), or a list of those."""
    items = sources if isinstance(sources, (list, tuple)) else [sources]
    pairs = []
    for number, item in enumerate(items, 1):
        recorded = _sources_of_attrs(item.attrs) if _is_dataset(item) else None
        if recorded:
            pairs.extend(recorded)
        elif _is_dataset(item) or (isinstance(item, dict) and "kind" not in item):
            # The elastic table's values end with the lattice's cell, no source's.
            pairs.append(("fault", _fault_values(who, item)[:-1]))
        else:
            where = who if len(items) == 1 else f"{who}: source {number}"
            pairs.extend(_source_pairs(where, [item]))
    if not pairs:
        raise ValueError(f"{who}: an empty list: a model needs at least one source")
    return pairs


def _whole(who, name, value, least):
    if isinstance(value, bool) or not isinstance(value, (numbers.Integral, np.integer)):
        raise TypeError(f"{who}: {name}: expected a whole number, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{who}: {name}: {value} is less than {least}")
    return int(value)


def _free_bounds(who, free):
    if not isinstance(free, dict) or not free:
        raise ValueError(f"{who}: free: expected a dict of a parameter's name -> (low, high)")
    bounds = []
    for name, pair in free.items():
        if not isinstance(name, str):
            raise TypeError(f"{who}: free: a name is text, not {type(name).__name__}")
        try:
            low, high = pair
        except (TypeError, ValueError):
            raise ValueError(f"{who}: free: {name}: expected (low, high)") from None
        bounds.append((name, _number(who, None, name, low), _number(who, None, name, high)))
    return bounds


class FitResult:
    """What slipkit.fit found; see its help for each attribute."""

    def __init__(self, raw, pairs, bounds, sets, kinds, seed, truth, history):
        self.names = [name for name, _, _ in bounds]
        self.bounds = {name: (low, high) for name, low, high in bounds}
        self.minima = [Minimum(m["what"], dict(zip(self.names, m["values"])), m["chi_square"],
                               m["within_noise"]) for m in raw["minima"]]
        self.best = dict(self.minima[0].values)
        self.estimates = [Estimate(*row) for row in raw["estimates"]]
        self.mw = Magnitude(*raw["mw"])
        self.sources = [
            _CLASSES[kind](**{row["name"]: v for row, v in zip(_KINDS[kind][1], values)})
            for kind, values in raw["best"]]
        self.samples = raw["samples"]
        self.chains = raw["chains"]
        self.chain = np.repeat(np.arange(self.chains), raw["samples_per_chain"])
        self.sample_chi_square = raw["sample_chi_square"]
        self.acceptance = raw["acceptance"]
        self.warnings = list(raw["warnings"])
        self.seed = seed
        self.truth = truth
        results, total = raw["misfit"]
        self.misfit = _misfit_datasets(sets, kinds, results, total) if _xr() else None
        self._kept = raw["kept"]
        self._history = history
        self._fingerprint = raw["fingerprint"]

    def __repr__(self):
        return f"<slipkit.FitResult of {', '.join(self.names)}>\n{self}"

    def __str__(self):
        text = _core.number_text
        rows = [("parameter", "unit", "best", "median", "2.5 %", "97.5 %", "R-hat")]

        def cell(value):
            return "-" if not np.isfinite(value) else f"{value:.4g}"
        for e in self.estimates:
            rows.append((e.name, e.unit, cell(e.best), cell(e.median), cell(e.low),
                         cell(e.high), cell(e.r_hat)))
        widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
        lines = ["  ".join(v.ljust(w) if i < 2 else v.rjust(w)
                           for i, (v, w) in enumerate(zip(r, widths))).rstrip() for r in rows]
        if np.isfinite(self.mw.best):
            lines.append(f"Mw {self.mw.best:.3f} (median {self.mw.median:.3f}, "
                         f"{self.mw.low:.3f} to {self.mw.high:.3f})")
        for m in self.minima:
            lines.append(f"{m.what}: chi-square {text(m.chi_square)}"
                         + (", within the noise" if m.within_noise and m.what != "best" else ""))
        return "\n".join(lines)

    def to_dataset(self, cell=_CELL_DEFAULT):
        """The result as an ``xarray.Dataset``, laid out as the tool's result
        file: the estimates on ``parameter``, the samples on ``sample``, the
        minima on ``minimum``, each set's fit on ``set``, every datum's value,
        model and residual on ``datum``, and the best model's ``east``,
        ``north``, ``up`` on a lattice of ``cell`` km (``y``, ``x``)."""
        who = "FitResult.to_dataset"
        _need_xarray(who)
        cell = _cell_value(who, cell)
        truth = [] if self.truth is None else [self.truth[name] for name in self.names]
        laid = _core.fit_file(self._kept, cell, self._history, self.seed, truth)
        variables = {name: (dims, values, texts)
                     for name, dims, values, texts in laid["variables"]}
        # A variable named as its dimension is that dimension's coordinate.
        coords = {name: variables.pop(name) for name, _ in laid["dimensions"] if name in variables}
        return _xr().Dataset(variables, coords=coords, attrs=laid["attributes"])

    def corner(self, truth=None, bins=30):
        """The corner plot: each free parameter's histogram of the samples on
        the diagonal, every pair's samples below it, the best marked (a
        cross), and the truth (a dict by name; by default fit's) as lines.
        Returns a matplotlib Figure."""
        try:
            import matplotlib.pyplot as plt
        except ImportError:
            raise ImportError("FitResult.corner needs matplotlib (python3-matplotlib)") from None
        truth = self.truth if truth is None else truth
        k = len(self.names)
        if len(self.samples) == 0:
            raise ValueError("FitResult.corner: the fit drew no samples (samples=0)")
        figure, axes = plt.subplots(k, k, figsize=(1.6 * k + 1, 1.6 * k + 1), squeeze=False)
        # Enough points to show each pair's shape; every sample adds nothing but time.
        shown = self.samples[::max(1, len(self.samples) // 4000)]
        for row in range(k):
            for col in range(k):
                ax = axes[row, col]
                if col > row:
                    ax.set_visible(False)
                    continue
                if col == row:
                    ax.hist(self.samples[:, col], bins=bins, color="0.4", histtype="stepfilled")
                    ax.set_yticks([])
                else:
                    ax.plot(shown[:, col], shown[:, row], ",", color="0.3", alpha=0.5)
                    ax.plot(self.best[self.names[col]], self.best[self.names[row]], "x",
                            color="tab:blue")
                    if truth is not None:
                        ax.axhline(truth[self.names[row]], color="tab:red", lw=0.8)
                if truth is not None:
                    ax.axvline(truth[self.names[col]], color="tab:red", lw=0.8)
                if row == k - 1:
                    unit = self.estimates[col].unit
                    ax.set_xlabel(self.names[col] + (f" ({unit})" if unit else ""), fontsize=8)
                else:
                    ax.set_xticklabels([])
                if col == 0 and row > 0:
                    unit = self.estimates[row].unit
                    ax.set_ylabel(self.names[row] + (f" ({unit})" if unit else ""), fontsize=8)
                elif col != row:
                    ax.set_yticklabels([])
                ax.tick_params(labelsize=6)
                ax.locator_params(nbins=3)
        figure.subplots_adjust(left=0.1, right=0.98, bottom=0.1, top=0.98, hspace=0.08,
                               wspace=0.08)
        return figure


def fit(model, data, free, seed=1, samples=10000, chains=4, starts=None, threads=None,
        ramp=False, truth=None, weights=None, sigma=None):
    """Fits sources to measured motion: the free parameters' best values from
    their bounds alone (a global search of many starts, each polished by least
    squares, which also reports a fault's conjugate plane and any other
    separate minimum), then their posterior (Metropolis-Hastings chains
    started from the best). Each radar set's offset (or ramp) is solved
    linearly at every trial. The same seed gives the same result, bit for bit,
    on every machine and for any ``threads``.

    Parameters
    ----------
    model : a fault's keywords (a dict of slipkit.elastic's), a slipkit.Fault
        or slipkit.Chamber, a dict with a "kind", or a list of those: every
        held parameter's value (a free one's is ignored)
    data : as slipkit.misfit takes it: datasets of slipkit.read_stations or
        slipkit.quadtree, a list of them, or a dict of them by name
    free : dict of a parameter's name -> (low, high): the parameters the fit
        moves, by the row's name ("strike") in a model of one source, as
        "fault1.strike" or "chamber1.depth" in a model of several (the kind
        and the source's number among those of its kind)
    seed : int, the random streams' seed
    samples : int, posterior samples over all chains; 0 gives the optimum alone;
        at most 2 GB of them (8 bytes for each free parameter and one more a
        sample), or ValueError
    chains : int
    starts : int, the global search's starts; by default the fit chooses
    threads : int, the threads to run on; by default every usable core
    ramp : bool, a ramp a + b x + c y per radar set in place of an offset
    truth : dict of a free parameter's name -> value, the source the data were
        made from, kept for to_dataset and the corner plot
    weights : dict of a set's share in the total chi-square, default 1
    sigma : float, the radar points' one-sigma error in metres where they have
        no ``sigma`` variable

    Returns
    -------
    FitResult, with
        best : dict, the free parameters' values at the best minimum
        minima : list of Minimum (what, values, chi_square, within_noise): the
            best first, then the conjugate plane and other separate minima
        estimates : list of Estimate (name, unit, best, median, low, high,
            r_hat): the posterior's median and 2.5 / 97.5 % of each parameter
        mw : Magnitude (best, median, low, high), NaN without a slipping fault
        sources : the best model as slipkit.Fault and slipkit.Chamber values
        samples : array (chains * samples per chain, free parameters), chain
            after chain; chain : each sample's chain; sample_chi_square
        acceptance : the share of proposals taken after the burn-in
        warnings : list of str (each also issued as a warning): an R-hat
            above 1.05, ...
        misfit : each set's fit at the best, as slipkit.misfit returns it
        to_dataset() : the tool's result file's variables; corner() : the plot

    Ctrl-C stops the fit within a second (KeyboardInterrupt). Raises
    ValueError for a problem the fit refuses: no data, all data masked, a free
    parameter the model does not have, bounds inverted or outside the
    parameter's range, more unknowns than data.
    """
    who = "slipkit.fit"
    _need_xarray(who)
    pairs = _fit_pairs(who, model)
    bounds = _free_bounds(who, free)
    seed = _whole(who, "seed", seed, 0)
    if seed >= 2 ** 64:
        raise ValueError(f"{who}: seed: {seed} is 2**64 or more")
    samples = _whole(who, "samples", samples, 0)
    chains = _whole(who, "chains", chains, 1)
    starts = 0 if starts is None else _whole(who, "starts", starts, 1)
    threads = None if threads is None else _whole(who, "threads", threads, 1)
    if not isinstance(ramp, (bool, np.bool_)):
        raise TypeError(f"{who}: ramp: expected True or False, not {type(ramp).__name__}")
    if truth is not None:
        names = {name for name, _, _ in bounds}
        if not isinstance(truth, dict) or set(truth) != names:
            raise ValueError(f"{who}: truth: expected a value for each free parameter: "
                             + ", ".join(name for name, _, _ in bounds))
        truth = {name: _number(who, None, name, truth[name]) for name, _, _ in bounds}
    sets, kinds = _data_sets(who, data, None, weights, sigma, bool(ramp))
    try:
        raw = _core.fit(pairs, sets, bounds, seed, samples, chains, starts, threads)
    except ValueError as why:
        raise ValueError(f"{who}: {why}") from None
    text = _core.number_text
    given = ", ".join(f"{n!r}: ({text(lo)}, {text(hi)})" for n, lo, hi in bounds)
    history = (f"slipkit.fit(free={{{given}}}, seed={seed}, samples={samples}, chains={chains}"
               + (f", starts={starts}" if starts else "") + (", ramp=True" if ramp else "") + ")")
    result = FitResult(raw, pairs, bounds, sets, kinds, seed, truth, history)
    for message in result.warnings:
        warnings.warn(f"{who}: {message}", stacklevel=2)
    return result
