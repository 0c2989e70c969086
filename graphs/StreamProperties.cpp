#include "graphs/GstScope.h"
#include "graphs/StreamProperties.h"

namespace {

// Object data on a hooked pipeline: the role name (a static text), which
// also marks the pipeline as hooked.
constexpr const char* kRoleKey = "cantorelle-stream-role";

bool hasStreamProperties(GstElement* element)
{
    GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties");
    return property && G_PARAM_SPEC_VALUE_TYPE(property) == GST_TYPE_STRUCTURE && (property->flags & G_PARAM_WRITABLE);
}

// The sink copies the structure into its own property list; it takes effect
// when the sink opens its stream (going to PAUSED), after it was added.
void nameStream(GstElement* element, const char* role)
{
    if (!hasStreamProperties(element))
        return;
    GstStructure* properties = gst_structure_new("props",                                      //
                                                 "media.role", G_TYPE_STRING, role,            //
                                                 "application.name", G_TYPE_STRING, kApplicationName,
                                                 "application.icon_name", G_TYPE_STRING, kApplicationIconName,
                                                 "application.id", G_TYPE_STRING, kApplicationId, nullptr);
    g_object_set(element, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
}

// "deep-element-added" handler: called on the thread that adds the element,
// for elements added to the pipeline itself and to any bin inside it.
void onElementAdded(GstBin* pipeline, GstBin* /*subBin*/, GstElement* element, gpointer /*unused*/)
{
    const auto* role = static_cast<const char*>(g_object_get_data(G_OBJECT(pipeline), kRoleKey));
    if (role)
        nameStream(element, role);
}

}  // namespace

const char* streamRoleName(StreamRole role)
{
    switch (role) {
    case StreamRole::Music:
        return "music";
    case StreamRole::Event:
        return "event";
    }
    return "music";
}

void nameSoundStreams(GstElement* pipeline, StreamRole role)
{
    if (!pipeline || !GST_IS_BIN(pipeline) || g_object_get_data(G_OBJECT(pipeline), kRoleKey))
        return;
    const char* name = streamRoleName(role);
    g_object_set_data(G_OBJECT(pipeline), kRoleKey, const_cast<char*>(name));
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);

    // Sinks that are in the pipeline already.
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    for (bool more = true; more;) {
        switch (gst_iterator_next(elements, &item)) {
        case GST_ITERATOR_OK:
            nameStream(GST_ELEMENT(g_value_get_object(&item)), name);
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(elements);  // naming twice is harmless
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}
