// SPDX-License-Identifier: GPL-3.0-or-later
#include "mathchannels/evaluate.h"

#include <muParser.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "live/messagetypes.h"
#include "mathchannels/timefunctions.h"

namespace mathchannels {

namespace {

// Turns the text of definitions into series, one definition at a time in the order given. Compiler
// rewrites an expression into a Node: quoted channels and time function calls become variables
// muparser can read, and a call's first argument becomes a Node of its own. Evaluate walks that
// tree, works out the calls first, then runs muparser row by row over the union of the operands'
// times. EvaluateMath joins the two and adds each finished channel to the names later definitions
// may use. Evaluate looks labels up unchecked, so a Node must have passed Compiler with the same
// names.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Functions that work on a whole series, so muparser, which sees one row at a time, cannot compute
// them; Apply does.
enum class TimeFunction { Derivative, Integral, MovingAverage, LapDistance };

struct FunctionName {
    std::string_view name;
    TimeFunction function;
    int arguments;
    std::string_view usage;
};
// Names are matched exactly, case included. call() checks the argument count against this table
// before it reads an argument, and quotes the usage in its message. A new entry also needs its
// case in Apply, and any argument after the first needs its own reading in call().
constexpr std::array kFunctions{
    FunctionName{"ddt", TimeFunction::Derivative, 1, "ddt(\"Speed [m/s]\")"},
    FunctionName{"integral", TimeFunction::Integral, 1, "integral(\"Speed [m/s]\")"},
    FunctionName{"movavg", TimeFunction::MovingAverage, 2, "movavg(\"Speed [m/s]\", 0.5)"},
    FunctionName{"lapdist", TimeFunction::LapDistance, 0, "lapdist()"},
};

// Declared ahead because the types nest: an Operand owns the Node of its argument, and a Node
// holds Operands.
struct Node;

// A channel named in double quotes, or a call of a time function; muparser sees it as a
// variable whose name (the placeholder) is exactly as long as the text it stands for, so that
// muparser's positions are positions in the line.
struct Operand {
    std::string placeholder;
    std::string source;  // the text it stands for, for messages
    bool call = false;
    std::string label;  // !call: the channel
    TimeFunction function = TimeFunction::Derivative;
    std::unique_ptr<Node> argument;  // call: the first argument (none for lapdist)
    double window = 0.0;             // movavg: seconds
};

// One expression level. Since placeholders keep the length of what they replace, `offset` plus a
// position in `text` is a byte of the definition's line. The index of an operand is also the
// number in its placeholder and its place in Evaluate's vectors.
struct Node {
    std::string text;        // muparser's expression
    std::size_t offset = 0;  // byte of `text` in the definition's line
    std::vector<Operand> operands;
    bool timeFunctions = false;  // here or in an argument
};

// Plain ASCII tests that do not depend on the locale: a byte of a multi-byte UTF-8 character is
// not part of a word.
bool IsWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsWordChar(char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9');
}

// "_v" and the index in base 62, filled up with "_" to `length`; empty when it does not fit.
std::string Placeholder(std::size_t index, std::size_t length) {
    static constexpr std::string_view kDigits =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string digits;
    do {
        // Puts the most significant digit first: index 75 is 1 * 62 + 13, so the name is "_v1d".
        // The loop runs once even for index 0, which gives "_v0".
        digits.insert(digits.begin(), kDigits[index % kDigits.size()]);
        index /= kDigits.size();
    } while (index > 0);
    std::string name = "_v" + digits;
    if (name.size() > length) return {};
    // "_" is not one of the digits, so the filling cannot turn the name of one index into that of
    // another.
    name.resize(length, '_');
    return name;
}

// muparser's message without its own position (the caller gives line and column), with the
// placeholders shown as the text they stand for.
std::string CleanMessage(const mu::ParserError& error, const Node& node) {
    // A name muparser does not know is most likely a channel written without quotes, so this case
    // gets its own message with the hint.
    if (error.GetCode() == mu::ecUNASSIGNABLE_TOKEN) {
        return "unknown name \"" + error.GetToken() +
               "\" (a channel's name goes in double quotes: \"Speed [m/s]\")";
    }
    std::string message = error.GetMsg();
    // The position muparser writes counts from the start of `node.text`, which is not the start of
    // the line for an argument, so the message is cut before it.
    for (const char* cut : {" found at position", " at expression position", " at position",
                            " (position:", " starting at position"}) {
        const auto at = message.find(cut);
        if (at != std::string::npos) {
            message.resize(at);
            break;
        }
    }
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    for (const Operand& operand : node.operands) {
        // The search goes on after the inserted text. Starting over would never end for a channel
        // whose own name contains the placeholder.
        for (auto at = message.find(operand.placeholder); at != std::string::npos;
             at = message.find(operand.placeholder, at + operand.source.size())) {
            message.replace(at, operand.placeholder.size(), operand.source);
        }
    }
    if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
    return message;
}

// The reason compile() returned null. For an argument the offset still counts from the start of
// the line, because the offset handed down already includes the argument's place.
struct CompileError {
    std::size_t offset = 0;  // byte in the line
    std::string message;
};

// Compiles one expression; each function argument gets a Compiler of its own on the same name
// sets. A null result from compile() means error() holds the first problem met, and the error says
// nothing after a success.
class Compiler {
  public:
    // `known`: the labels that may be named; `broken`: labels of definitions with a problem.
    Compiler(const std::set<std::string, std::less<>>& known,
             const std::set<std::string, std::less<>>& broken)
        : m_known(known), m_broken(broken) {}

    // `text` starts at byte `offset` of the line.
    std::unique_ptr<Node> compile(std::string_view text, std::size_t offset) {
        auto node = std::make_unique<Node>();
        node->offset = offset;
        node->text = std::string(text);
        // Lets a channel named several times share one operand, so it is looked up and read once
        // per row. The same label always has the same quoted length, so its placeholder fits at
        // each place.
        std::map<std::string, std::size_t, std::less<>> byLabel;  // operand of a label
        std::size_t i = 0;
        // Scans the untouched `text` while the replacements go into `node->text`. Both keep the
        // same length, so one index serves for both.
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                const auto close = text.find('"', i + 1);
                if (close == std::string_view::npos) {
                    return fail(offset + i, "the channel name has no closing double quote");
                }
                const std::string_view label = text.substr(i + 1, close - i - 1);
                if (label.empty()) return fail(offset + i, "an empty channel name \"\"");
                // Tested before the known labels: a definition that failed to compile is not among
                // those, and the user would be told that no such channel exists instead of being
                // sent to the real problem.
                if (m_broken.contains(label)) {
                    return fail(offset + i,
                                "\"" + std::string(label) + "\" has a problem of its own");
                }
                if (!m_known.contains(label)) {
                    return fail(offset + i, "no channel named \"" + std::string(label) + "\"");
                }
                std::size_t index = 0;
                if (const auto found = byLabel.find(label); found != byLabel.end()) {
                    index = found->second;
                } else {
                    index = node->operands.size();
                    Operand operand;
                    operand.placeholder = Placeholder(index, close - i + 1);
                    // The shortest quoted name, such as "a" with its quotes, takes 3 bytes, which
                    // leaves room for a single digit after "_v". So it fits only while the index
                    // is below 62.
                    if (operand.placeholder.empty()) {
                        return fail(offset + i, "too many channels of one-letter names");
                    }
                    operand.source = std::string(text.substr(i, close - i + 1));
                    operand.label = std::string(label);
                    byLabel.emplace(operand.label, index);
                    node->operands.push_back(std::move(operand));
                }
                node->text.replace(i, close - i + 1, node->operands[index].placeholder);
                i = close + 1;
                continue;
            }
            // A letter right after a digit or a point belongs to a number or a longer token, as
            // the "e" in 1e5, and does not start a function name.
            if (!IsWordStart(c) || (i > 0 && (IsWordChar(text[i - 1]) || text[i - 1] == '.'))) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && IsWordChar(text[end])) ++end;
            const std::string_view word = text.substr(i, end - i);
            const auto function =
                std::find_if(kFunctions.begin(), kFunctions.end(),
                             [word](const FunctionName& f) { return f.name == word; });
            std::size_t open = end;
            while (open < text.size() && (text[open] == ' ' || text[open] == '\t')) ++open;
            // Other words, muparser's own functions among them, stay in the text for muparser to
            // judge. The scan goes on right after the word, so channels inside the parentheses of
            // such a function are still replaced.
            if (function == kFunctions.end() || open >= text.size() || text[open] != '(') {
                i = end;
                continue;
            }
            if (!call(*node, text, offset, i, open, *function)) return nullptr;
            // Skips the whole call: its argument has been compiled into a separate Node, and its
            // channels must not become operands of this one.
            i = m_callEnd;
        }
        if (!check(*node)) return nullptr;
        return node;
    }

    [[nodiscard]] const CompileError& error() const { return m_error; }

  private:
    // Returns null so that compile() can record an error and leave in one statement; call() and
    // check() ignore the result and return false.
    std::unique_ptr<Node> fail(std::size_t offset, std::string message) {
        m_error = {offset, std::move(message)};
        return nullptr;
    }

    // The call of `function` from `start` (its name) with "(" at `open`.
    bool call(Node& node, std::string_view text, std::size_t offset, std::size_t start,
              std::size_t open, const FunctionName& function) {
        // The closing parenthesis, and the commas between the arguments, outside quotes.
        std::vector<std::size_t> commas;
        // Counts the open parentheses, so only commas at depth 1 separate this call's arguments.
        // In movavg(max("A", "B"), 0.5) the comma inside max is at depth 2 and is left alone.
        int depth = 0;
        std::size_t close = std::string_view::npos;
        for (std::size_t j = open; j < text.size(); ++j) {
            if (text[j] == '"') {
                const auto quote = text.find('"', j + 1);
                if (quote == std::string_view::npos) {
                    fail(offset + j, "the channel name has no closing double quote");
                    return false;
                }
                // Jumps to the closing quote, so parentheses and commas in a channel's name do not
                // count.
                j = quote;
            } else if (text[j] == '(') {
                ++depth;
            } else if (text[j] == ')' && --depth == 0) {
                close = j;
                break;
            } else if (text[j] == ',' && depth == 1) {
                commas.push_back(j);
            }
        }
        if (close == std::string_view::npos) {
            fail(offset + open, "\"(\" is not closed");
            return false;
        }
        std::vector<std::pair<std::size_t, std::size_t>> arguments;  // [from, to) in `text`
        std::size_t from = open + 1;
        for (const std::size_t comma : commas) {
            arguments.emplace_back(from, comma);
            from = comma + 1;
        }
        arguments.emplace_back(from, close);
        const auto blank = [&](std::pair<std::size_t, std::size_t> a) {
            return text.substr(a.first, a.second - a.first).find_first_not_of(" \t") ==
                   std::string_view::npos;
        };
        // Empty parentheses still give one blank argument, which counts as none: lapdist() has 0
        // arguments. A blank among several does count, so movavg("A", ) has 2 and is refused by
        // the empty argument test below.
        const int given =
            arguments.size() == 1 && blank(arguments[0]) ? 0 : static_cast<int>(arguments.size());
        const auto emptyArgument = std::find_if(arguments.begin(), arguments.end(), blank);
        if (given != function.arguments || (given > 0 && emptyArgument != arguments.end())) {
            fail(offset + start, std::string(function.name) + " takes " +
                                     (function.arguments == 0   ? "no argument"
                                      : function.arguments == 1 ? "one argument"
                                                                : "two arguments") +
                                     ": " + std::string(function.usage));
            return false;
        }
        Operand operand;
        operand.call = true;
        operand.function = function.function;
        operand.source = std::string(text.substr(start, close - start + 1));
        if (function.arguments > 0) {
            const auto [a, b] = arguments[0];
            // Compiles the argument as an expression of its own, so calls can be nested. Its error
            // is copied over as it stands, since its offset is already that of the line.
            Compiler inner(m_known, m_broken);
            operand.argument = inner.compile(text.substr(a, b - a), offset + a);
            if (!operand.argument) {
                m_error = inner.error();
                return false;
            }
        }
        if (function.function == TimeFunction::MovingAverage) {
            const auto [a, b] = arguments[1];
            std::string_view number = text.substr(a, b - a);
            // Neither search can fail, because blank arguments have been refused above.
            const auto lead = number.find_first_not_of(" \t");
            number = number.substr(lead, number.find_last_not_of(" \t") - lead + 1);
            double seconds = 0.0;
            const auto parsed =
                std::from_chars(number.data(), number.data() + number.size(), seconds);
            // The window must be a plain number, not an expression: reading has to use up the
            // whole text, so "0.5*2" is refused. from_chars also accepts "nan" and "inf", which
            // the last two tests keep out.
            if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() ||
                !(seconds > 0.0) || !std::isfinite(seconds)) {
                fail(offset + a + lead,
                     "the window of movavg is a number of seconds above 0: movavg(x, 0.5)");
                return false;
            }
            operand.window = seconds;
        }
        // Named only after the argument has compiled. Unlike channels, calls are not shared: the
        // same call written twice makes two operands and is computed twice.
        operand.placeholder = Placeholder(node.operands.size(), operand.source.size());
        node.text.replace(start, operand.source.size(), operand.placeholder);
        node.operands.push_back(std::move(operand));
        node.timeFunctions = true;
        m_callEnd = close + 1;
        return true;
    }

    // muparser's own check of the expression.
    bool check(Node& node) {
        for (const Operand& operand : node.operands) {
            if (operand.call && operand.argument && operand.argument->timeFunctions) {
                node.timeFunctions = true;
            }
        }
        try {
            mu::Parser parser;
            double dummy = 1.0;
            for (const Operand& operand : node.operands) {
                parser.DefineVar(operand.placeholder, &dummy);
            }
            parser.SetExpr(node.text);
            (void)parser.Eval();
            // muparser accepts several expressions separated by commas and returns the value of
            // the last one. A channel has one value per row, so such a line is refused, with the
            // error placed at the first comma.
            if (parser.GetNumResults() != 1) {
                const auto comma = node.text.find(',');
                fail(node.offset + (comma == std::string::npos ? 0 : comma),
                     "one expression a line: a comma separates the arguments of a function");
                return false;
            }
        } catch (const mu::ParserError& error) {
            // Kept within the text, since the position may be negative when muparser has none to
            // give.
            const int pos = error.GetPos();
            const std::size_t at =
                pos < 0 ? 0 : std::min(static_cast<std::size_t>(pos), node.text.size());
            fail(node.offset + at, CleanMessage(error, node));
            return false;
        }
        return true;
    }

    // References, not copies: both sets must outlive the compiler.
    const std::set<std::string, std::less<>>& m_known;
    const std::set<std::string, std::less<>>& m_broken;
    CompileError m_error;
    // Index in the text given to compile(), just after the ")" of the last call. Set only when
    // call() succeeds.
    std::size_t m_callEnd = 0;
};

using Lookup = std::map<std::string, SeriesView, std::less<>>;

// Where an evaluation is: the definition at work of how many, for the progress reported.
struct Progress {
    const EvaluationControl& options;
    std::size_t definition = 0;
    std::size_t definitions = 1;

    // The flag is only polled and no other data is read on the strength of it, so relaxed order is
    // enough.
    [[nodiscard]] bool cancelled() const {
        return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
    }
    // `share` of the definition at work done.
    void report(double share) const {
        if (options.progress) {
            options.progress((static_cast<double>(definition) + share) /
                             static_cast<double>(definitions));
        }
    }
};

// Rows between two looks at the cancel flag and two progress reports.
constexpr std::size_t kRowsPerReport = std::size_t{1} << 16;

// `top`: the definition's own expression (reports progress), not a time function's argument.
Series Evaluate(const Node& node, const Lookup& lookup, const EvaluateOptions& options,
                const Progress& progress, bool top);

Series Apply(const Operand& operand, const Lookup& lookup, const EvaluateOptions& options,
             const Progress& progress) {
    // Handled before the argument is touched, because lapdist has none and the pointer is null.
    // Without a session the result is an empty series.
    if (operand.function == TimeFunction::LapDistance) {
        return options.session != nullptr ? LapDistanceSeries(*options.session) : Series{};
    }
    // Passes false for `top`: an argument counting its own rows from 0 would make the reported
    // progress jump back when the outer expression starts.
    const Series argument = Evaluate(*operand.argument, lookup, options, progress, false);
    switch (operand.function) {
        case TimeFunction::Derivative:
            return Derivative(argument.view());
        case TimeFunction::Integral:
            return Integral(argument.view());
        case TimeFunction::MovingAverage:
            return MovingAverage(argument.view(), operand.window);
        case TimeFunction::LapDistance:
            break;
    }
    return {};
}

Series Evaluate(const Node& node, const Lookup& lookup, const EvaluateOptions& options,
                const Progress& progress, bool top) {
    const std::size_t count = node.operands.size();
    // Holds the results of the calls for as long as `views` refers to them. Both vectors have
    // their full size from the start, so no element moves.
    std::vector<Series> owned(count);
    std::vector<SeriesView> views(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Operand& operand = node.operands[i];
        if (operand.call) {
            owned[i] = Apply(operand, lookup, options, progress);
            // A cancelled argument comes back empty, so what Apply made from it must not be used.
            if (progress.cancelled()) return {};
            views[i] = owned[i].view();
        } else {
            // Dereferenced without a test: the compiler accepts only known labels, and
            // EvaluateMath adds each of these to the lookup as well.
            views[i] = lookup.find(operand.label)->second;
        }
    }
    Series out;
    // An expression without operands, such as 2 * 3, has no sample times to take over. It gets one
    // sample at 0 and, with a session of 90 s, another at 90, both 6.
    if (count == 0) {
        out.time.push_back(0.0);
        if (options.session != nullptr && options.session->duration() > 0.0) {
            out.time.push_back(options.session->duration());
        }
    } else {
        out.time = UnionOfTimes(views);
    }
    const std::size_t n = out.time.size();
    out.values.resize(n);
    if (n == 0) return out;
    // Row by row: muparser's bulk mode spreads a few microseconds of work over OpenMP threads,
    // which costs more than it saves on a busy machine.
    mu::Parser parser;
    // muparser keeps the addresses of these elements, so the vector must not grow or move while
    // the parser is used.
    std::vector<double> variables(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        parser.DefineVar(node.operands[i].placeholder, &variables[i]);
    }
    parser.SetExpr(node.text);  // checked when compiled: no error here
    std::vector<HeldValue> held;
    held.reserve(count);
    for (const SeriesView& view : views) held.emplace_back(view);
    for (std::size_t j = 0; j < n; ++j) {
        // The first look comes at row 65535, so a shorter series runs through without one.
        if (j % kRowsPerReport == kRowsPerReport - 1) {
            if (progress.cancelled()) return {};
            if (top) progress.report(static_cast<double>(j) / static_cast<double>(n));
        }
        const double t = out.time[j];
        // A row where a channel named has no value has none (muparser's min and max would
        // pass over it).
        bool missing = false;
        for (std::size_t i = 0; i < count; ++i) {
            variables[i] = held[i].at(t);
            missing = missing || std::isnan(variables[i]);
        }
        // The parser is not run for a row with a missing value. An infinite result is stored as
        // NaN, so the series holds finite values or NaN and nothing else.
        const double value = missing ? kNaN : parser.Eval();
        out.values[j] = std::isfinite(value) ? value : kNaN;
    }
    return out;
}

}  // namespace

// The inputs are views of the session's series, so the session must outlive them and anything
// evaluated from them.
std::vector<Input> SessionInputs(const session::Session& session) {
    std::vector<Input> inputs;
    for (const live::QuantityInfo& info : live::Quantities()) {
        inputs.push_back({live::QuantityLabel(info), ViewOf(session.series(info.quantity))});
    }
    return inputs;
}

std::vector<Input> EngineeringInputs(const engineering::EvaluatedSet& set) {
    std::vector<Input> inputs;
    // Stops at the shorter of the two lists, so a channel without a series is left out. The views
    // refer to the set, which must outlive them.
    for (std::size_t i = 0; i < set.channels.size() && i < set.series.size(); ++i) {
        inputs.push_back({set.channels[i].label(), {set.series[i].time, set.series[i].values, {}}});
    }
    return inputs;
}

// Definitions with a problem have no column, since `channels` holds only those that were
// evaluated.
std::vector<session::ExtraColumn> Evaluation::wideColumns() const {
    std::vector<session::ExtraColumn> columns;
    for (const MathChannel& channel : channels) {
        columns.push_back({channel.definition.label(), channel.series.time, channel.series.values});
    }
    return columns;
}

// A definition can name the inputs and the definitions before it, never itself or a later one, so
// there can be no cycles. A problem is recorded and the next definition is tried.
Evaluation EvaluateMath(std::span<const Definition> definitions, std::span<const Input> inputs,
                        const EvaluateOptions& options, const EvaluationControl& control) {
    Evaluation out;
    // At most one channel is added per definition, so the vector never reallocates.
    out.channels.reserve(definitions.size());  // views into them stay valid
    Lookup lookup;
    std::set<std::string, std::less<>> known;
    std::set<std::string, std::less<>> broken;
    for (const Input& input : inputs) {
        // When two inputs have the same label, emplace keeps the first.
        lookup.emplace(input.label, input.series);
        known.insert(input.label);
    }
    Progress progress{control, 0, std::max<std::size_t>(definitions.size(), 1)};
    for (const Definition& definition : definitions) {
        if (progress.cancelled()) {
            out.cancelled = true;
            return out;
        }
        // Works as an index because the loop variable is a reference into the span.
        progress.definition = static_cast<std::size_t>(&definition - definitions.data());
        progress.report(0.0);
        const std::string label = definition.label();
        // Also marks the label as broken, so later definitions that name it are pointed at this
        // problem.
        const auto problem = [&](std::size_t offset, std::string message) {
            out.problems.push_back(
                {definition.line, ColumnOf(definition.lineText, offset), std::move(message)});
            broken.insert(label);
        };
        if (known.contains(label)) {
            problem(definition.lineText.find_first_not_of(" \t"),
                    "\"" + label + "\" is already a channel");
            continue;
        }
        Compiler compiler(known, broken);
        const std::unique_ptr<Node> node =
            compiler.compile(definition.expression, definition.expressionOffset);
        if (!node) {
            problem(compiler.error().offset, compiler.error().message);
            continue;
        }
        MathChannel channel;
        channel.definition = definition;
        channel.timeFunctions = node->timeFunctions;
        channel.series = Evaluate(*node, lookup, options, progress, true);
        // The series may be cut short, so the channel is dropped; those finished before it stay in
        // the result.
        if (progress.cancelled()) {
            out.cancelled = true;
            return out;
        }
        out.channels.push_back(std::move(channel));
        // The view is taken from the channel in its final place, not from the local one that has
        // been moved from. Only now can later definitions name it.
        lookup.emplace(label, out.channels.back().series.view());
        known.insert(label);
    }
    // Also reached when there are no definitions or all had problems, so an evaluation that is not
    // cancelled always ends at 1.
    if (control.progress) control.progress(1.0);
    return out;
}

}  // namespace mathchannels
