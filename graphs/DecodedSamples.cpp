/*
 * Hands the audio that reaches the graph's WAV writer to a reader on another thread, while the
 * writer still receives it. A probe on the writer's input pad copies each buffer into a bounded
 * queue, records the format from caps events and marks the end. The reader calls next until it
 * returns false, then complete to learn whether the stream ended by itself; a reader that leaves
 * early calls stopReading, or a full queue would hold up the streaming thread. One mutex and one
 * condition variable serve both sides.
 */
#include "graphs/DecodedSamples.h"

#include <gst/audio/audio.h>

#include <utility>

#include "graphs/GraphBuilding.h"
#include "graphs/GraphToolkit.h"

namespace {

// Missing or unreadable caps give a default SampleFormat; a readable format other than interleaved
// S16LE keeps its rate and channels but gets 0 bits.
SampleFormat formatOf(GstCaps* caps)
{
    SampleFormat format;
    GstAudioInfo info;
    if (!caps || !gst_audio_info_from_caps(&info, caps))
        return format;
    format.sampleRate = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info));
    format.channels = GST_AUDIO_INFO_CHANNELS(&info);
    const bool plain16 = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_S16LE &&
                         GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_INTERLEAVED;
    format.bitsPerSample = plain16 ? 16 : 0;
    return format;
}

void copyBuffer(DecodedSamples& samples, GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // push copies the bytes, so the buffer can be unmapped right after; it may wait here while the
    // queue is full.
    samples.push(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
}

// Streaming thread.
GstPadProbeReturn onDecodedData(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& samples = **static_cast<std::shared_ptr<DecodedSamples>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        copyBuffer(samples, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            copyBuffer(samples, gst_buffer_list_get(list, i));
    } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info)) {
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            samples.setFormat(formatOf(caps));
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
            samples.end(true);
        }
    }
    return GST_PAD_PROBE_OK;
}

// When the probe goes (with the writer, as the graph is emptied): a stream
// that did not end by itself was interrupted.
void releaseTap(gpointer data)
{
    // Does nothing to the outcome if end-of-stream came first; otherwise it wakes a waiting
    // reader. Only the probe's own reference is freed, so the reader's keeps the queue alive.
    auto* samples = static_cast<std::shared_ptr<DecodedSamples>*>(data);
    (*samples)->end(false);
    delete samples;
}

}  // namespace

// Pieces still queued at the end are handed out before it returns false. format is set in both
// cases and is the latest one recorded.
bool DecodedSamples::next(std::vector<uint8_t>& piece, SampleFormat& format)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pieces_.empty() || ended_; });
    format = format_;
    if (pieces_.empty())
        return false;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    queuedBytes_ -= piece.size();
    // Reader and streaming thread wait on the same condition variable, so all are woken and each
    // tests its own condition.
    changed_.notify_all();
    return true;
}

bool DecodedSamples::complete()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return complete_;
}

void DecodedSamples::stopReading()
{
    std::lock_guard<std::mutex> lock(mutex_);
    readerGone_ = true;
    pieces_.clear();
    queuedBytes_ = 0;
    changed_.notify_all();
}

void DecodedSamples::setFormat(const SampleFormat& format)
{
    std::lock_guard<std::mutex> lock(mutex_);
    format_ = format;
}

// The limit is tested before adding, so the queue can pass it by up to one piece less a byte, and
// a piece larger than the limit still gets through.
void DecodedSamples::push(const uint8_t* bytes, size_t count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return readerGone_ || ended_ || queuedBytes_ < kMaxQueuedBytes; });
    if (readerGone_ || ended_ || count == 0)
        return;
    pieces_.emplace_back(bytes, bytes + count);
    queuedBytes_ += count;
    changed_.notify_all();
}

void DecodedSamples::end(bool complete)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The first call decides: the end(false) of releaseTap cannot undo an end-of-stream.
    if (ended_)
        return;
    ended_ = true;
    complete_ = complete;
    changed_.notify_all();
}

std::shared_ptr<DecodedSamples> tapDecodedSamples(GstElement* graph)
{
    ElementRef writer = findFilterByName(graph, kWavDestName);
    if (!writer)
        return nullptr;
    PadRef input(gst_element_get_static_pad(writer.get(), "In"));
    if (!input)
        return nullptr;
    auto samples = std::make_shared<DecodedSamples>();
    const auto mask = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
    // The probe owns this heap copy of the shared pointer until releaseTap deletes it.
    gst_pad_add_probe(input.get(), mask, onDecodedData, new std::shared_ptr<DecodedSamples>(samples), releaseTap);
    return samples;
}
