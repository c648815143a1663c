// A desktop member for the browser tests: a real ClientChannel driven by
// lines on standard input, printing every message it receives as one JSON
// line on standard output.
//   connect PORT | join NICK | say TEXT | request SONG|ARTISTS|ID | quit
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "protocol/client_channel.h"
#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/outgoing.h"

using namespace lirune;

namespace {

// print runs both from the main loop and from the channel's event callback. The mutex keeps their
// JSON lines whole if those calls happen on different threads.
std::mutex outMutex;

void print(const QJsonObject& o)
{
    std::lock_guard lock(outMutex);
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    // Flushes each line so that the process reading this output sees it at once, not when the
    // buffer fills.
    std::fflush(stdout);
}

} // namespace

int main()
{
    ClientChannel channel;
    std::string nick = "桌面用户";
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        // The command is the text before the first space. The argument is everything after that
        // space, spaces included. A line with no space gives an empty argument.
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
        bool ok = true;
        if (command == "connect") {
            ok = channel.Connect("127.0.0.1", static_cast<uint16_t>(std::stoi(arg)), [](const ChannelEvent& e) {
                if (e.kind == ChannelEventKind::ConnectionLost) {
                    print({{"command", "lost"}});
                    return;
                }
                // Every received message becomes one JSON line, with its command, text and fields
                // converted from GBK to UTF-8.
                const Message m = DecodeMessage(e.data);
                const std::string text(textOf(m.payload));
                QJsonArray fields;
                for (const auto& f : SplitFields(text))
                    fields.append(QString::fromStdString(gbkToUtf8(f)));
                print({{"command", QString::fromStdString(gbkToUtf8(m.command))},
                       {"text", QString::fromStdString(gbkToUtf8(text))},
                       {"fields", fields}});
            });
        } else if (command == "join") {
            nick = arg;
            ok = channel.Send(proto::userJoin(nick, "127.0.0.1"));
        } else if (command == "say") {
            ok = channel.Send(proto::sendText("http://127.0.0.1:3000/avatar/default.png", nick, arg));
        } else if (command == "request") {
            const auto bar1 = arg.find('|');
            // Looks for the second bar after the first one; with no first bar the search starts at
            // npos and also finds nothing. In that case ok becomes false and nothing is sent. For
            // example, "晴天|周某|42" splits into the song 晴天, the artists 周某 and the id 42.
            const auto bar2 = arg.find('|', bar1 == std::string::npos ? bar1 : bar1 + 1);
            ok = bar2 != std::string::npos &&
                 channel.Send(proto::songRequest(nick, arg.substr(0, bar1), arg.substr(bar1 + 1, bar2 - bar1 - 1),
                                                 arg.substr(bar2 + 1)));
        } else if (command == "quit") {
            break;
        }
        // Every command answers with a done line, including unknown ones, which leave ok true.
        print({{"command", "done"}, {"of", QString::fromStdString(command)}, {"ok", ok}});
    }
    channel.Close();
    return 0;
}
