#include "CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef ZK_VERSION
#error "ZK_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// A positive decimal number without sign, spaces or leading zeros that the display-mode
// table can hold (its entries are 16-bit).
std::optional<int> sizeNumber(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 32767) return std::nullopt;
    return value;
}

std::optional<ScreenSizeOption> screenSize(QByteArrayView text) {
    const qsizetype x = text.indexOf('x');
    if (x < 0) return std::nullopt;
    const auto width = sizeNumber(text.first(x));
    const auto height = sizeNumber(text.sliced(x + 1));
    if (!width || !height) return std::nullopt;
    return ScreenSizeOption{*width, *height};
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
        if (argument.isEmpty()) break;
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
        } else if (argument == "--screen") {
            if (!firstError) firstError = usageError("--screen には出力の名前が要ります（例: --screen=HDMI-1）");
        } else if (argument == "--mode") {
            if (!firstError) firstError = usageError("--mode には値が要ります（例: --mode=800x600）");
        } else if (!firstError) {
            firstError = usageError("不明なオプションです: " + argument.toStdString());
        }
    }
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
    constexpr std::size_t kColumn = 17;
    for (const OptionDescription& option : CommandLineOptions()) {
        std::string name = std::string("  ") + option.name;
        std::string description = option.japanese;
        std::string indent(kColumn, ' ');
        name.resize(std::max(name.size() + 2, kColumn), ' ');
        std::size_t start = 0;
        bool first = true;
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
        return kUsageErrorExitCode;
    case CommandLine::Action::Run:
        break;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

std::vector<QByteArray> ArgumentsAfterName(int argc, char** argv) {
    std::vector<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}
