/*
 * Turns the program's arguments into a CommandLine and writes the texts for --help, --version and
 * usage errors. ArgumentsAfterName drops the program's name, and ParseCommandLine reads the rest
 * with one small validator per option value. The parse keeps only the first error but keeps
 * scanning, so a later --help or --version still wins. AnswerOnTerminal prints the text that the
 * resulting action needs and picks the exit code. HelpText builds its option table from
 * CommandLineOptions, so the options and their descriptions are listed in one place.
 */
#include "CommandLine.h"

#include "ShowSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#ifndef ZK_VERSION
#error "ZK_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// A positive decimal number without sign, spaces or leading zeros that the display-mode
// table can hold (its entries are 16-bit).
std::optional<int> sizeNumber(QByteArrayView text) {
    // The five-character cap keeps the value at most 99999, so the int cannot overflow before the
    // range check. A leading '0' also rejects "0" itself: "0800" and "0" both fail.
    if (text.isEmpty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // "99999" passes the length test and is turned away here; "32767" is the largest value
    // accepted.
    if (value > 32767) return std::nullopt;
    return value;
}

std::optional<ScreenSizeOption> screenSize(QByteArrayView text) {
    // Splits at the first 'x': "800x600" gives "800" and "600". "1x2x3" leaves "2x3" as the
    // height, which fails its digit test, and "800x" leaves an empty height.
    const qsizetype x = text.indexOf('x');
    if (x < 0) return std::nullopt;
    const auto width = sizeNumber(text.first(x));
    const auto height = sizeNumber(text.sliced(x + 1));
    if (!width || !height) return std::nullopt;
    return ScreenSizeOption{*width, *height};
}

// Seconds as a plain decimal number ("10", "2.5", ".5"): digits with at most one point, no sign,
// exponent or spaces, within the range a picture may stand on screen.
std::optional<double> stillSeconds(QByteArrayView text) {
    // The 16-byte cap keeps the text short before it is converted. The loop then rejects a second
    // point: "1.2.3" fails at its second '.'.
    if (text.isEmpty() || text.size() > 16) return std::nullopt;
    bool point = false;
    bool digit = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    // A lone "." passes the character loop but has no digit, so it is rejected here.
    if (!digit) return std::nullopt;
    bool ok = false;
    const double value = text.toByteArray().toDouble(&ok);  // independent of the locale
    if (!ok || !ShowSettings::StillSecondsAllowed(value)) return std::nullopt;
    return value;
}

// A whole number from 0 to 100 without sign or leading zeros.
std::optional<int> volumeValue(QByteArrayView text) {
    // A single "0" is allowed, but "007" and "00" are not, and no text of more than three digits
    // reaches the loop. ShowSettings::VolumeAllowed then decides, for example, whether "999" is a
    // volume.
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (!ShowSettings::VolumeAllowed(value)) return std::nullopt;
    return value;
}

CommandLine usageError(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<QByteArray>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    bool help = false;
    bool version = false;
    std::optional<CommandLine> firstError;
    for (const QByteArray& argument : arguments) {
        // Everything after an empty argument is dropped: "a" "" "b" gives the single file "a".
        if (argument.isEmpty()) break;
        // "--" is tested before optionsEnded, so a second "--" after the first is a file. A
        // single-dash argument such as "-x" is always a file.
        if (optionsEnded || !argument.startsWith("--")) {
            line.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--play") {
            line.play = true;
        } else if (argument == "--loop") {
            line.loop = true;
        } else if (argument == "--stretch") {
            line.stretch = true;
        } else if (argument.startsWith("--mode=")) {
            // A later bad value replaces an earlier good one with nullopt, but the recorded usage
            // error is returned anyway, so the cleared field is never used.
            line.mode = screenSize(QByteArrayView(argument).sliced(7));
            if (!line.mode && !firstError)
                firstError = usageError("--mode の値が正しくありません: " + argument.sliced(7).toStdString() +
                                        "（例: --mode=800x600）");
        } else if (argument.startsWith("--screen=")) {
            const QByteArray name = argument.sliced(9);
            if (name.isEmpty()) {
                if (!firstError) firstError = usageError("--screen には出力の名前が要ります（例: --screen=HDMI-1）");
            } else {
                line.screen = name.toStdString();
            }
        } else if (argument.startsWith("--still=")) {
            line.still = stillSeconds(QByteArrayView(argument).sliced(8));
            if (!line.still && !firstError)
                firstError = usageError("--still の値が正しくありません: " + argument.sliced(8).toStdString() +
                                        "（0.5 から 86400 までの秒数、例: --still=10）");
        } else if (argument.startsWith("--volume=")) {
            line.volume = volumeValue(QByteArrayView(argument).sliced(9));
            if (!line.volume && !firstError)
                firstError = usageError("--volume の値が正しくありません: " + argument.sliced(9).toStdString() +
                                        "（0 から 100 まで、例: --volume=50）");
        } else if (argument.startsWith("--audio-device=")) {
            const QByteArray name = argument.sliced(15);
            // mpv reads the name as an option value: a line end or a zero byte would cut it.
            if (name.isEmpty() || name.contains('\n') || name.contains('\r')) {
                if (!firstError)
                    firstError = usageError(
                        "--audio-device には装置の名前が要ります（例: --audio-device=pulse/hdmi、"
                        "一覧は --audio-device=help）");
            } else {
                line.audioDevice = name.toStdString();
            }
        } else if (argument == "--screen") {
            if (!firstError) firstError = usageError("--screen には出力の名前が要ります（例: --screen=HDMI-1）");
        } else if (argument == "--mode" || argument == "--still" || argument == "--volume" ||
                   argument == "--audio-device") {
            // The enclosing condition admits only these four names, so at() always finds its key.
            static const std::map<QByteArray, const char*> examples{{"--mode", "--mode=800x600"},
                                                                    {"--still", "--still=10"},
                                                                    {"--volume", "--volume=50"},
                                                                    {"--audio-device", "--audio-device=pulse/hdmi"}};
            if (!firstError)
                firstError =
                    usageError(argument.toStdString() + " には値が要ります（例: " + examples.at(argument) + "）");
        } else if (!firstError) {
            firstError = usageError("不明なオプションです: " + argument.toStdString());
        }
    }
    // The parse is reset, so the files and every other option are dropped. --help wins over
    // --version and over any usage error, whatever order they came in.
    if (help) {
        line = CommandLine{};
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (version) {
        line = CommandLine{};
        line.action = CommandLine::Action::Version;
        return line;
    }
    if (firstError) return *firstError;
    return line;
}

const std::vector<OptionDescription>& CommandLineOptions() {
    static const std::vector<OptionDescription> options{
        {"--play",
         "起動が済んだら、Play をクリックしたときと同じく全画面再生を始めます。\n"
         "ファイルを指定したときは、保存されていた PlayList の代わりに\n"
         "そのファイルが PlayList になります（何度起動しても同じ PlayList です）"},
        {"--mode=WxH",
         "ScreenSize から WxH の行を選びます（例: --mode=800x600）。\n"
         "--play だけのときは、いまの画面の大きさの行を選びます"},
        {"--screen=NAME",
         "メインウィンドウを出力 NAME の画面に開きます\n"
         "（xrandr の示す名前、例: --screen=HDMI-1）。全画面再生はその画面で行います"},
        {"--still=SECONDS",
         "静止画（JPEG、PNG、WebP、BMP、GIF）を画面に出しておく秒数です\n"
         "（0.5 から 86400、はじめは 10）。次の起動でも使われます"},
        {"--audio-device=NAME",
         "音声を装置 NAME に出します（mpv の名前、例: --audio-device=pulse/hdmi）。\n"
         "--audio-device=help で使える装置を表示して終わります。\n"
         "--audio-device=auto でシステムの既定の装置に戻ります。次の起動でも使われます"},
        {"--volume=0..100", "音量です（100 がムービーそのままの大きさ）。次の起動でも使われます"},
        {"--loop", "LoopPlayMode をオンにします"},
        {"--stretch", "StretchMode をオンにします"},
        {"--help", "この説明を表示して終わります"},
        {"--version", "版を表示して終わります"},
        {"--", "これより後の引数は、\"--\" で始まっていてもファイルです"},
    };
    return options;
}

std::string HelpText() {
    std::string text =
        "使い方: zukineo [オプション]... [--] [ファイル]...\n"
        "ムービーファイルを PlayList に加えて zuKINEO を起動します（--play のときは、\n"
        "ファイルがその回の PlayList になります）。\n"
        "同じユーザーの zuKINEO がすでに動いていれば、ファイルはその PlayList の最後に加わり、\n"
        "そのウィンドウが前に出ます。\n"
        "\n";
    // Descriptions start in this column. A name shorter than it is padded to it ("  --play" grows
    // to 17 characters). A longer one gets two spaces after it: "  --audio-device=NAME" is 21
    // characters and becomes 23.
    constexpr std::size_t kColumn = 17;
    for (const OptionDescription& option : CommandLineOptions()) {
        std::string name = std::string("  ") + option.name;
        std::string description = option.japanese;
        std::string indent(kColumn, ' ');
        name.resize(std::max(name.size() + 2, kColumn), ' ');
        std::size_t start = 0;
        bool first = true;
        // Each '\n' in a description starts a new output line indented to the column. The test
        // includes equality so that the piece after the last line break is still printed.
        while (start <= description.size()) {
            const std::size_t end = description.find('\n', start);
            const std::string part =
                description.substr(start, end == std::string::npos ? std::string::npos : end - start);
            text += (first ? name : indent) + part + "\n";
            first = false;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    text +=
        "\n"
        "PlayList は終了時に保存され、次の起動で戻ります。\n"
        "終了コード: 0 正常、1 X ディスプレイが使えない、2 コマンドラインの誤り。\n";
    return text;
}

// ZK_VERSION must expand to a string literal to join these literals, and the #error above stops
// the build when it is not defined.
std::string VersionText() { return "zuKINEO " ZK_VERSION "\n"; }

std::string UsageErrorText(const std::string& error) {
    return "zukineo: " + error + "\n使い方は「zukineo --help」で表示します。\n";
}

int AnswerOnTerminal(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        break;
    case CommandLine::Action::Version:
        std::fputs(VersionText().c_str(), stdout);
        break;
    case CommandLine::Action::UsageError:
        std::fputs(UsageErrorText(line.error).c_str(), stderr);
        // A usage error returns 2 without flushing standard output, since nothing was written
        // there.
        return kUsageErrorExitCode;
    case CommandLine::Action::Run:
        break;
    }
    // For Help, Version and Run, a failed write to standard output (for example, to a closed pipe)
    // turns the exit code into 1.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

std::vector<QByteArray> ArgumentsAfterName(int argc, char** argv) {
    // With argc of 1 (only the name), the result is empty.
    std::vector<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}
