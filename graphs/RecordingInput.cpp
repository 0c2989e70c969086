#include "graphs/RecordingInput.h"

#include <gst/gst.h>

#include <string>

#include "core/AppState.h"
#include "core/Messages.h"
#include "graphs/GraphBuilding.h"
#include "graphs/GraphMessages.h"
#include "graphs/GraphToolkit.h"
#include "graphs/GstScope.h"
#include "graphs/InputMixer.h"
#include "graphs/WavDestElement.h"

namespace {

constexpr const char* kAudioSourceClass = "Audio/Source";
std::string captureDeviceClass = kAudioSourceClass;

// The element of the first device of the class, named `name`; a floating
// reference, or null when there is no such device.
GstElement* firstDeviceElement(const char* name)
{
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, captureDeviceClass.c_str(), nullptr);
    gst_device_monitor_start(monitor);
    GList* devices = gst_device_monitor_get_devices(monitor);
    GstElement* element = devices ? gst_device_create_element(GST_DEVICE(devices->data), name) : nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return element;
}

// Drops the capture graph's own references taken by a build that gave up.
void releaseHeld(GstElement*& field)
{
    if (field)
        gst_object_unref(field);
    field = nullptr;
}

}  // namespace

int openCaptureDevice()
{
    if (!inputMixer())
        installInputMixer(openAlsaInputMixer());
    if (!appState.captureGraph || appState.captureFilter || !initGraphLibrary())
        return kGraphOk;
    ElementRef capture = adoptElement(firstDeviceElement(kCaptureName));
    if (!capture)
        return kGraphOk;
    if (gst_bin_add(GST_BIN(appState.captureGraph), capture.get()))
        appState.captureFilter = capture.release();
    return kGraphOk;
}

int buildCaptureGraph()
{
    GstElement* graph = appState.captureGraph;
    if (!graph || !appState.captureFilter)
        return kGraphReported;
    AppState& s = appState;

    ElementRef wavDest = adoptElement(makeWavDest());
    if (!wavDest) {
        showMessage(kMsgWavDestNotFound);
        return kGstElementMissing;
    }
    gst_bin_add(GST_BIN(graph), wavDest.get());
    s.captureWavDest = wavDest.release();

    ElementRef fileWriter = adoptElement(gst_element_factory_make("filesink", s.recordingWave.c_str()));
    if (!fileWriter) {
        releaseHeld(s.captureWavDest);
        return kGstElementMissing;
    }
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(fileWriter.get()), "location")) {
        releaseHeld(s.captureWavDest);
        return kGstPropertyFailed;
    }
    // The file-name holder is the file writer itself; each field holds a
    // reference of its own.
    s.captureFileSink = GST_ELEMENT(gst_object_ref(fileWriter.get()));
    g_object_set(fileWriter.get(), "location", s.recordingWave.c_str(), nullptr);
    gst_bin_add(GST_BIN(graph), fileWriter.get());
    s.captureFileWriter = fileWriter.release();

    // The capture element's source pad is its "Capture" output.
    PadRef capturePin = findPinByDirection(s.captureFilter, GST_PAD_SRC);
    if (!capturePin) {
        showMessage(kMsgNoCapturePin);
        releaseHeld(s.captureWavDest);
        releaseHeld(s.captureFileWriter);
        releaseHeld(s.captureFileSink);
        return kGstPadNotFound;
    }
    g_object_set(s.captureFileWriter, "append", FALSE, nullptr);  // overwrite, never add to an old file

    PadRef wavIn = findPinByDirection(s.captureWavDest, GST_PAD_SINK);
    connectPins(graph, capturePin.get(), wavIn.get());  // its result is not looked at
    PadRef wavOut = findPinByDirection(s.captureWavDest, GST_PAD_SRC);
    PadRef writerIn = findPinByDirection(s.captureFileWriter, GST_PAD_SINK);
    if (connectPins(graph, wavOut.get(), writerIn.get()) != kGraphOk) {
        showMessage(kMsgCannotRenderOut1);
        showMessage(kMsgCannotRenderOut2);
    }
    return kGraphOk;
}

void restoreRecordingInput()
{
    restoreInputLine();
    installInputMixer(nullptr);
}

void setCaptureDeviceClassForTesting(const char* deviceClass)
{
    captureDeviceClass = deviceClass && *deviceClass ? deviceClass : kAudioSourceClass;
}
