/* A mod library for the mod tests, written from the mod interface's byte layout alone. Each build sets
   what the mod answers when asked for its name (MOD_NAME, MOD_PRIORITY, MOD_RESERVED, or MOD_UNTERMINATED
   for 32 name bytes without a terminator, MOD_NO_ENTRY for a library without the entry). Every call is
   appended to the file that ORVANE_TEST_MOD_JOURNAL names; MOD_PROBE also calls every callback of the
   client's table in the initialisation phase and writes what they answered. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef MOD_NAME
/* One exported entry forwards each call to notify, which reads data according to the phase: a
   ModInfo to fill in for phase 0, a Context for phase 1, a float for phase 3, and 32-bit words
   otherwise. In a probing build, phase 1 runs probe, which goes through the callback table with
   ordinary and edge-case arguments. Results leave through journal, which opens, appends and closes
   the file on each call, so lines stand in call order and no state is kept between calls. */
#define MOD_NAME ""
#endif
#ifndef MOD_PRIORITY
#define MOD_PRIORITY 0.0f
#endif
#ifndef MOD_RESERVED
#define MOD_RESERVED 0
#endif

/* 32 + 4 + 4 bytes leave no padding, which makes up the 40 bytes asserted below. */
typedef struct
{
    char name[32];
    float priority;
    int32_t reserved;
} ModInfo;

typedef struct
{
    double x, y, z;
} Vector3;

typedef struct
{
    double x, y, z, w;
} Quaternion;

/* The order of the pointers is the interface itself. The size check below cannot notice two
   swapped entries, and a swap would make probe call the wrong function. */
typedef struct
{
    uint8_t (*getActorClassName)(void* client, uint32_t index, char* buffer, uint32_t size);
    uint32_t (*getActorClassCount)(void* client);
    Vector3 (*getActorPosition)(void* client, uint32_t id);
    Quaternion (*getActorOrientation)(void* client, uint32_t id);
    Vector3 (*getActorLinearVelocity)(void* client, uint32_t id);
    Vector3 (*getActorAngularVelocity)(void* client, uint32_t id);
    uint8_t (*getActorTeam)(void* client, uint32_t id);
    uint8_t (*getActorName)(void* client, uint32_t id, char* buffer, uint32_t size);
    int32_t (*getActorClassID)(void* client, uint32_t id);
    uint8_t (*getActorTargetIndicator)(void* client, uint32_t id);
    double (*getActorSize)(void* client, uint32_t id);
} Callbacks;

/* With 8-byte pointers, padding puts application at offset 8, the table fills 32 to 119,
   reservedByte sits at 120 and the tail is padded to 128. */
typedef struct
{
    uint32_t reserved;
    void* application;
    void* client;
    void (*log)(const char* format, ...);
    Callbacks callbacks;
    uint8_t reservedByte;
} Context;

_Static_assert(sizeof(ModInfo) == 40, "the name record is 40 bytes");
_Static_assert(sizeof(Callbacks) == 88, "the table is 88 bytes");
_Static_assert(sizeof(Context) == 128, "the initialisation record is 128 bytes");

static void journal(const char* format, ...)
{
    const char* path = getenv("ORVANE_TEST_MOD_JOURNAL");
    /* Without the variable, or when the file cannot be opened, the line is dropped silently and
       the mod goes on. */
    FILE* file = path != NULL ? fopen(path, "a") : NULL;
    if (file == NULL)
    {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    vfprintf(file, format, arguments);
    va_end(arguments);
    fclose(file);
}

#ifdef MOD_PROBE
static void probe(const Context* context)
{
    const Callbacks* c = &context->callbacks;
    void* client = context->client;
    char buffer[64];
    uint32_t count = c->getActorClassCount(client);
    journal("classes %u\n", count);
    /* Class names: one that exists, the index equal to the count, a buffer of 0 and of 8 bytes. */
    const uint32_t indices[] = {0, count, 1, 1};
    /* Paired with the indices by position: (0, 64), (count, 64), (1, 0) and (1, 8). */
    const uint32_t sizes[] = {64, 64, 0, 8};
    for (int i = 0; i < 4; ++i)
    {
        /* A callback that writes nothing leaves 'x', so the journal tells an untouched buffer from
           an emptied one. */
        strcpy(buffer, "x");
        uint8_t found = c->getActorClassName(client, indices[i], buffer, sizes[i]);
        journal("className %u %u %u '%s'\n", indices[i], sizes[i], found, buffer);
    }
    const uint32_t ids[] = {2, 1, 4096};
    for (int i = 0; i < 3; ++i)
    {
        uint32_t id = ids[i];
        Vector3 v = c->getActorPosition(client, id);
        /* 17 significant digits are enough to read back the exact double. */
        journal("position %u %.17g %.17g %.17g\n", id, v.x, v.y, v.z);
        Quaternion q = c->getActorOrientation(client, id);
        journal("orientation %u %.17g %.17g %.17g %.17g\n", id, q.x, q.y, q.z, q.w);
        v = c->getActorLinearVelocity(client, id);
        journal("linearVelocity %u %.17g %.17g %.17g\n", id, v.x, v.y, v.z);
        v = c->getActorAngularVelocity(client, id);
        journal("angularVelocity %u %.17g %.17g %.17g\n", id, v.x, v.y, v.z);
        journal("team %u %u\n", id, c->getActorTeam(client, id));
        strcpy(buffer, "x");
        uint8_t named = c->getActorName(client, id, buffer, sizeof(buffer));
        journal("name %u %u '%s'\n", id, named, buffer);
        strcpy(buffer, "x");
        /* The real buffer is passed with size 0, so a write despite the size would show in place
           of the 'x'. */
        named = c->getActorName(client, id, buffer, 0);
        journal("nameWithoutRoom %u %u '%s'\n", id, named, buffer);
        journal("classID %u %d\n", id, c->getActorClassID(client, id));
        journal("indicator %u %u\n", id, c->getActorTargetIndicator(client, id));
        journal("size %u %.17g\n", id, c->getActorSize(client, id));
    }
    context->log("Probe mod: %d callbacks called\n", 11);
}
#endif

static void notify(uint32_t phase, void* data)
{
    const uint32_t* words = (const uint32_t*)data;
    switch (phase)
    {
    case 0:
    {
        ModInfo* info = (ModInfo*)data;
        /* Journalled before the record is filled: the first number is 1 for an empty name, the
           second is 1 when priority and reserved both arrive as zero. */
        journal("%s query %u %u\n", MOD_NAME, info->name[0] == 0, info->reserved == 0 && info->priority == 0.0f);
#ifdef MOD_UNTERMINATED
        memset(info->name, 'U', sizeof(info->name));
#else
        /* MOD_NAME may have at most 31 characters, since the terminator takes the last byte. */
        strcpy(info->name, MOD_NAME);
#endif
        info->priority = MOD_PRIORITY;
        info->reserved = MOD_RESERVED;
        return;
    }
    case 1:
    {
        const Context* context = (const Context*)data;
        journal("%s init %u %u %p %p\n", MOD_NAME, context->reserved, context->reservedByte, context->application,
                context->client);
#ifdef MOD_PROBE
        probe(context);
#endif
        return;
    }
    case 3:
        journal("%s frame %g\n", MOD_NAME, *(const float*)data);
        return;
    case 6:
        journal("%s phase 6 %u %u\n", MOD_NAME, words[0], words[1]);
        return;
    default:
        /* Phases handled here need data to point to at least four readable bytes. */
        journal("%s phase %u %u\n", MOD_NAME, phase, words[0]);
        return;
    }
}

#ifdef MOD_NO_ENTRY
/* The library still loads, but a lookup of QV_Notify finds nothing. */
__attribute__((visibility("default"))) void QV_Other(uint32_t phase, void* data)
#else
__attribute__((visibility("default"))) void QV_Notify(uint32_t phase, void* data)
#endif
{
    notify(phase, data);
}
