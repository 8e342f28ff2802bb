// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Math channels evaluated over a session. An expression is muparser's: numbers, + - * / ^,
// comparisons and && || (1 or 0), the conditional `a ? b : c`, and its functions (sin, cos, tan,
// asin, acos, atan, sinh, cosh, tanh, log10, ln, log2, exp, sqrt, abs, sign, rint, min, max,
// sum, avg of their arguments), with other channels named in double quotes. Four functions
// look along time and take a channel or an expression as their first argument:
//
//   ddt(x)          derivative, x's unit per second
//   integral(x)     integral from the first sample, x's unit times seconds
//   movavg(x, s)    mean of x over the last s seconds (s a number)
//   lapdist()       metres from the start of the current lap
//
// Channels of different rates are combined by the rule of mathchannels/series.h: at the union
// of their sample times, each holding its latest value. Where a channel named has no value
// (before its first sample, a NaN sample), the expression has none. A result that is not a finite
// number (a division by zero, the root of a negative number) is no value (NaN: a gap in the plot,
// an empty cell in the wide table).

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engineering/channels.h"
#include "mathchannels/mathfile.h"
#include "mathchannels/series.h"
#include "session/export.h"
#include "session/session.h"

namespace mathchannels {

// A channel an expression can name, by its label ("Speed [m/s]").
struct Input {
    std::string label;
    SeriesView series;
};

// The session's quantities, labelled as the monitor's rows; the views point into `session`.
[[nodiscard]] std::vector<Input> SessionInputs(const session::Session& session);
// The display unit's channels (engineering::Channel::label()); the views point into `set`.
[[nodiscard]] std::vector<Input> EngineeringInputs(const engineering::EvaluatedSet& set);

struct MathChannel {
    Definition definition;
    Series series;
    bool timeFunctions = false;  // uses ddt, integral, movavg or lapdist
};

struct EvaluateOptions {
    // For lapdist(); and the end of a channel without inputs (a constant: samples at 0 and the
    // session's duration). nullptr: lapdist() has no values, a constant one sample at 0.
    const session::Session* session = nullptr;
};

// For an evaluation on a thread of its own.
struct EvaluationControl {
    // Called now and then on the evaluating thread with the share done (0 to 1).
    std::function<void(double)> progress;
    // Set from another thread: the evaluation stops soon, its result incomplete
    // (Evaluation::cancelled).
    const std::atomic<bool>* cancel = nullptr;
};

struct Evaluation {
    std::vector<MathChannel> channels;  // the definitions without a problem, in their order
    std::vector<Problem> problems;
    bool cancelled = false;  // stopped by EvaluateOptions::cancel: channels may be missing

    // Columns named by their labels; they point into `channels`.
    [[nodiscard]] std::vector<session::ExtraColumn> wideColumns() const;
};

// Each definition in order; a definition may name the inputs and the channels evaluated before
// it. A definition with a problem (a syntax error, an unknown channel, a channel of a line with
// a problem) is left out with the problem; the others are evaluated.
[[nodiscard]] Evaluation EvaluateMath(std::span<const Definition> definitions,
                                      std::span<const Input> inputs,
                                      const EvaluateOptions& options = {},
                                      const EvaluationControl& control = {});

}  // namespace mathchannels
