/*
 * Offers the loaded song to the desktop over D-Bus, in two directions. Inwards, handleMessage
 * answers property reads from appState and turns a method call into a closure that runs
 * handleCommand from the event loop after the reply has gone. Outwards, a timer compares appState
 * with what was last announced and sends signals for the differences, so no other code has to
 * report a change here. Both directions take their values from properties(), which keeps a read
 * and an announcement in agreement. Times are ReferenceTime inside and microseconds on the bus,
 * converted at the edge.
 */
#include "app/MediaControls.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <algorithm>

#include <cstdlib>
#include <functional>
#include <unistd.h>

#include "app/Commands.h"
#include "core/AppState.h"
#include "graphs/TrackPlayback.h"
#include "jobs/Playback.h"

namespace {

// The paths and interface names down to kNoTrack are fixed by the MPRIS and D-Bus standards;
// clients look for exactly these strings.
const QString kObjectPath = "/org/mpris/MediaPlayer2";
const QString kRootInterface = "org.mpris.MediaPlayer2";
const QString kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const QString kPropertiesInterface = "org.freedesktop.DBus.Properties";
const QString kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Both the timer's interval and the step by which announceChanges expects a playing song to
// advance, so the two stay in agreement when it is changed.
constexpr int kWatchMs = 100;

// MPRIS counts time in microseconds.
qlonglong microseconds(ReferenceTime time)
{
    // ReferenceTime counts units of 100 ns, ten to a microsecond: 25,000,000 (2.5 s) becomes
    // 2,500,000. A remainder below one microsecond is dropped.
    return qlonglong(time / 10);
}

ReferenceTime referenceTime(qlonglong microseconds)
{
    return ReferenceTime(microseconds) * 10;
}

// The song's place and length; 0 when there is no song.
ReferenceTime songPosition()
{
    // The stop position is fetched because the call gives both, and is not used. A failed query
    // reads as 0, the same as no song.
    ReferenceTime current = 0, stop = 0;
    return appState.songLoaded && originalPositions(current, stop) ? current : 0;
}

ReferenceTime songLength()
{
    ReferenceTime duration = 0;
    return appState.songLoaded && originalDuration(duration) ? duration : 0;
}

QString playbackStatus()
{
    if (appState.playing)
        return "Playing";
    // A loaded song that is not playing counts as paused only when it stands past its start; at
    // position 0 it is reported as stopped.
    return appState.songLoaded && songPosition() > 0 ? "Paused" : "Stopped";
}

// Written by hand and only describes the player: a method or property added here must also be
// added to actionFor or properties(), and the other way round. The types matter to clients: "x" is
// a 64-bit integer, "o" an object path, "as" a list of strings.
const char* const kIntrospection = R"(<node>
 <interface name="org.mpris.MediaPlayer2">
  <method name="Raise"/>
  <method name="Quit"/>
  <property name="CanQuit" type="b" access="read"/>
  <property name="CanRaise" type="b" access="read"/>
  <property name="HasTrackList" type="b" access="read"/>
  <property name="Identity" type="s" access="read"/>
  <property name="DesktopEntry" type="s" access="read"/>
  <property name="SupportedUriSchemes" type="as" access="read"/>
  <property name="SupportedMimeTypes" type="as" access="read"/>
 </interface>
 <interface name="org.mpris.MediaPlayer2.Player">
  <method name="Next"/>
  <method name="Previous"/>
  <method name="Pause"/>
  <method name="PlayPause"/>
  <method name="Stop"/>
  <method name="Play"/>
  <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
  <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
  <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
  <signal name="Seeked"><arg name="Position" type="x"/></signal>
  <property name="PlaybackStatus" type="s" access="read"/>
  <property name="Rate" type="d" access="read"/>
  <property name="Metadata" type="a{sv}" access="read"/>
  <property name="Volume" type="d" access="read"/>
  <property name="Position" type="x" access="read"/>
  <property name="MinimumRate" type="d" access="read"/>
  <property name="MaximumRate" type="d" access="read"/>
  <property name="CanGoNext" type="b" access="read"/>
  <property name="CanGoPrevious" type="b" access="read"/>
  <property name="CanPlay" type="b" access="read"/>
  <property name="CanPause" type="b" access="read"/>
  <property name="CanSeek" type="b" access="read"/>
  <property name="CanControl" type="b" access="read"/>
 </interface>
</node>
)";

// The player object: answers the bus's calls itself (no generated adaptor),
// turning each into one of the window's commands.
class MediaPlayerObject : public QDBusVirtualObject {
public:
    explicit MediaPlayerObject(QObject* parent) : QDBusVirtualObject(parent)
    {
        watch_.setInterval(kWatchMs);
        // The lambda may hold a bare `this` because the timer is a member and ends with the
        // object.
        QObject::connect(&watch_, &QTimer::timeout, [this] { announceChanges(); });
        watch_.start();
    }

    QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        if (interface == kPropertiesInterface) {
            const QString of = arguments.value(0).toString();
            if (member == "Get") {
                const QVariantMap all = properties(of);
                const QString name = arguments.value(1).toString();
                // An interface that properties() does not know gives an empty map, so a Get on it
                // ends in this error too, while GetAll answers with the empty map.
                if (!all.contains(name)) {
                    connection.send(message.createErrorReply(QDBusError::InvalidArgs, "No such property: " + name));
                    return true;
                }
                // Get must return a D-Bus variant, hence the QDBusVariant wrapper; without it the
                // bare type would be sent and would not match the standard's signature.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
            } else if (member == "GetAll") {
                connection.send(message.createReply(properties(of)));
            } else if (member == "Set") {
                connection.send(message.createErrorReply(QDBusError::AccessDenied, "Cantorelle's properties are read only"));
            } else {
                // False means the message was not handled, and Qt then sends the caller an error
                // reply itself.
                return false;
            }
            return true;
        }
        // An empty function means an unknown call; a call that is known but has nothing to do gets
        // a function that does nothing, so that its caller still receives a normal reply.
        std::function<void()> action = actionFor(interface, member, arguments);
        if (!action)
            return false;
        // Answered at once: an action may open a dialog (Quit asks about an
        // unsaved change, OpenUri loads), which must not hold up the caller.
        connection.send(message.createReply());
        // The owner is the timer's context object: if it is destroyed before the event loop gets
        // here, the action is dropped instead of run.
        QTimer::singleShot(0, parent(), std::move(action));
        return true;
    }

private:
    // The window's command a call asks for, as the gate takes it; none for
    // a call the player does not know.
    std::function<void()> actionFor(const QString& interface, const QString& member, const QList<QVariant>& arguments)
    {
        // Captures by value, as do the lambdas below, because the action runs after this function
        // and the message's handling have ended.
        auto command = [](int number) { return [number] { handleCommand(number); }; };
        // D-Bus lets a caller leave the interface out, so an empty one is looked up among the
        // methods of both interfaces.
        if (interface == kRootInterface || interface.isEmpty()) {
            if (member == "Raise")
                return command(CMD_RAISE);
            if (member == "Quit")
                return command(CMD_CLOSE);
        }
        if (interface != kPlayerInterface && !interface.isEmpty())
            return {};
        if (member == "Play")
            return command(CMD_RESUME);
        if (member == "Pause")
            return command(CMD_HOLD);
        if (member == "PlayPause")
            return command(CMD_PAUSE);
        if (member == "Stop")
            return command(CMD_STOP);
        if (member == "Next" || member == "Previous")
            return [] {};  // one song: there is no other
        if (member == "Seek") {
            Command seek;
            seek.number = CMD_SEEK;
            // The offset may be negative, which seeks backwards. It is marked relative since MPRIS
            // gives Seek a distance and SetPosition a place.
            seek.position = referenceTime(arguments.value(0).toLongLong());
            seek.relative = true;
            return [seek] { handleCommand(seek); };
        }
        if (member == "SetPosition") {
            // The track id guards against a late call: a client that still shows the previous song
            // names the old track, and its position must not be applied to the new one.
            const QString track = arguments.value(0).value<QDBusObjectPath>().path();
            const qlonglong position = arguments.value(1).toLongLong();
            // A place for another track, or outside the song, is ignored.
            if (track != trackId() || position < 0 || referenceTime(position) > songLength())
                return [] {};
            Command seek;
            seek.number = CMD_SEEK;
            seek.position = referenceTime(position);
            return [seek] { handleCommand(seek); };
        }
        if (member == "OpenUri") {
            const QUrl uri(arguments.value(0).toString());
            // Only file URIs are opened, in line with the one scheme listed in
            // SupportedUriSchemes; others are answered and ignored.
            if (!uri.isLocalFile())
                return [] {};
            Command open;
            open.number = CMD_OPEN;
            open.song = uri.toLocalFile().toStdString();
            return [open] { handleCommand(open); };
        }
        return {};
    }

    QString trackId() const
    {
        return appState.songLoaded ? QString("/org/cantorelle/track/%1").arg(trackNumber_) : kNoTrack;
    }

    QVariantMap metadata() const
    {
        QVariantMap data;
        // The id must travel as an object path, not as a string, and is present without a song
        // too, as kNoTrack.
        data["mpris:trackid"] = QVariant::fromValue(QDBusObjectPath(trackId()));
        if (appState.songLoaded) {
            data["mpris:length"] = microseconds(songLength());
            // The song's own names from its tags; its file name when they
            // give no title.
            data["xesam:title"] =
                QString::fromStdString(appState.songTitle.empty() ? appState.songName : appState.songTitle);
            // MPRIS defines the artist as a list of strings, so even a single name is wrapped in
            // one. Empty tags are left out of the map altogether.
            if (!appState.songArtist.empty())
                data["xesam:artist"] = QStringList{QString::fromStdString(appState.songArtist)};
            if (!appState.songAlbum.empty())
                data["xesam:album"] = QString::fromStdString(appState.songAlbum);
            data["xesam:url"] = QUrl::fromLocalFile(QString::fromStdString(appState.songPath)).toString();
        }
        return data;
    }

    // Gives the complete set for one interface, built anew from appState at each call; an unknown
    // interface gives an empty map.
    QVariantMap properties(const QString& interface) const
    {
        QVariantMap all;
        if (interface == kRootInterface) {
            all["CanQuit"] = true;
            all["CanRaise"] = true;
            all["HasTrackList"] = false;
            all["Identity"] = "Cantorelle";
            all["DesktopEntry"] = "org.cantorelle.Cantorelle";
            all["SupportedUriSchemes"] = QStringList{"file"};
            all["SupportedMimeTypes"] = QStringList{"audio/mpeg", "audio/x-ms-wma", "audio/x-wav", "audio/wav"};
        } else if (interface == kPlayerInterface) {
            // Playing, pausing and seeking are offered only while a song is loaded, so clients can
            // grey out their buttons; announceChanges reports when this turns.
            const bool song = appState.songLoaded;
            all["PlaybackStatus"] = playbackStatus();
            all["Rate"] = 1.0;
            all["Metadata"] = metadata();
            all["Volume"] = 1.0;
            all["Position"] = microseconds(songPosition());
            all["MinimumRate"] = 1.0;
            all["MaximumRate"] = 1.0;
            all["CanGoNext"] = false;
            all["CanGoPrevious"] = false;
            all["CanPlay"] = song;
            all["CanPause"] = song;
            all["CanSeek"] = song;
            all["CanControl"] = true;
        }
        return all;
    }

    // Every 100 ms: what changed since the last look is announced; a place
    // that is not where playing on would have taken it is a jump (a click on
    // the slider, a loop going round, a lyric line stepped to).
    void announceChanges()
    {
        // Must come before properties() below, whose metadata carries the track number. A tick
        // that finds no song empties the remembered path, so the same file opened after that
        // counts as a new track with a new number.
        if (!appState.songLoaded || appState.songPath != lastSongPath_) {
            if (appState.songLoaded)
                ++trackNumber_;
            lastSongPath_ = appState.songLoaded ? appState.songPath : std::string();
        }
        const QVariantMap now = properties(kPlayerInterface);
        QVariantMap changed;
        // Position is left out because it changes constantly while playing; MPRIS clients work it
        // out themselves and rely on Seeked for jumps. On the first tick announced_ is empty, so
        // all five are sent.
        for (const char* name : {"PlaybackStatus", "Metadata", "CanPlay", "CanPause", "CanSeek"}) {
            if (now.value(name) != announced_.value(name))
                changed[name] = now.value(name);
        }
        if (!changed.isEmpty()) {
            QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, "PropertiesChanged");
            // The last argument lists properties that changed without their value being given; it
            // is empty because the new values are sent along.
            signal << kPlayerInterface << changed << QStringList();
            QDBusConnection::sessionBus().send(signal);
            for (auto i = changed.cbegin(); i != changed.cend(); ++i)
                announced_[i.key()] = i.value();
        }
        const ReferenceTime position = songPosition();
        // In 100 ns units one tick is 1,000,000. Playing from 20,000,000, the expected place is
        // 21,000,000: finding 21,300,000 is ordinary timer jitter, finding 60,000,000 is more than
        // half a second off and sends Seeked with 6,000,000 microseconds.
        const ReferenceTime expected = lastPosition_ + (appState.playing ? ReferenceTime(kWatchMs) * 10'000 : 0);
        if (appState.songLoaded && std::llabs(position - expected) > kReferenceTimePerSecond / 2)
            emitSeeked(position);
        // Stored on every tick, also without a song, when it is 0; a song that then starts from
        // its beginning is not taken for a jump.
        lastPosition_ = position;
    }

    void emitSeeked(ReferenceTime position)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPlayerInterface, "Seeked");
        signal << microseconds(position);
        QDBusConnection::sessionBus().send(signal);
    }

    QTimer watch_;
    // The values last sent, by property name; only announceChanges writes it, after sending.
    QVariantMap announced_;
    std::string lastSongPath_;
    int trackNumber_ = 0;
    ReferenceTime lastPosition_ = 0;
};

}  // namespace

void startMediaControls(QObject* owner)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* player = new MediaPlayerObject(owner);
    // The object is registered before the bus name is requested, so a client that reacts to the
    // name appearing already finds the player behind it.
    if (!bus.registerVirtualObject(kObjectPath, player, QDBusConnection::SingleNode)) {
        // Otherwise the player would live on as the owner's child, its timer still polling and
        // sending signals for an object nobody can call.
        delete player;
        return;
    }
    // The request fails when the name is taken. The process id makes the second name unique among
    // running instances, and the object registered above answers under either name.
    if (!bus.registerService("org.mpris.MediaPlayer2.cantorelle"))
        bus.registerService(QString("org.mpris.MediaPlayer2.cantorelle.instance%1").arg(getpid()));
}
