/* An AgentX subagent for tests: it serves the objects listed in a state file
 * that the test writes, so counters can be set to any value (near a wrap,
 * jumps, restarts) while a real snmpd answers the requests.
 *
 * Usage: counter_subagent AGENTX-SOCKET STATE-FILE
 *
 * Each line of the state file is one object:
 *     OID TYPE VALUE RATE T0
 * OID is numeric (".1.3.6.1.2.1.2.2.1.10.7"), TYPE one of c32, c64, gauge,
 * int, ticks, str. A counter's value at the time of a request is
 * (VALUE + RATE x (now - T0)) modulo 2^32 or 2^64, with now and T0 in
 * CLOCK_MONOTONIC nanoseconds and RATE per second; gauges, integers and
 * ticks follow the same formula without the modulus. For str the rest of
 * the line after TYPE is the text. The objects are registered from the file
 * as it is at start; their values are read again whenever the file changes.
 */
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#define MAX_OBJECTS 128

struct object {
    oid name[MAX_OID_LEN];
    size_t nameLength;
    char type[8];
    unsigned long long value;
    double rate;
    long long t0;
    char text[256];
};

static struct object objects[MAX_OBJECTS];
static int objectCount;
static const char *statePath;
static struct timespec stateTime;
static ino_t stateInode;
static volatile sig_atomic_t running = 1;

static void stop(int signal)
{
    (void)signal;
    running = 0;
}

static long long monotonicNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int parseLine(char *line, struct object *object)
{
    char oidText[256];
    int consumed = 0;
    memset(object, 0, sizeof *object);
    if (sscanf(line, "%255s %7s%n", oidText, object->type, &consumed) != 2)
        return 0;
    object->nameLength = MAX_OID_LEN;
    if (!read_objid(oidText, object->name, &object->nameLength))
        return 0;
    if (strcmp(object->type, "str") == 0) {
        const char *rest = line + consumed;
        while (*rest == ' ')
            ++rest;
        snprintf(object->text, sizeof object->text, "%s", rest);
        object->text[strcspn(object->text, "\r\n")] = 0;
        return 1;
    }
    return sscanf(line + consumed, "%llu %lf %lld", &object->value, &object->rate, &object->t0) == 3;
}

/* Reads the file again when it changed; a file caught half-written keeps the old values. */
static void loadState(int registering)
{
    struct stat info;
    if (stat(statePath, &info) != 0)
        return;
    if (!registering && info.st_ino == stateInode && info.st_mtim.tv_sec == stateTime.tv_sec
        && info.st_mtim.tv_nsec == stateTime.tv_nsec)
        return;
    FILE *file = fopen(statePath, "r");
    if (!file)
        return;
    struct object loaded[MAX_OBJECTS];
    int count = 0;
    char line[512];
    while (count < MAX_OBJECTS && fgets(line, sizeof line, file))
        if (line[0] != '#' && parseLine(line, &loaded[count]))
            ++count;
    fclose(file);
    if (registering) {
        memcpy(objects, loaded, sizeof(struct object) * (size_t)count);
        objectCount = count;
    } else {
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < objectCount; ++j)
                if (snmp_oid_compare(loaded[i].name, loaded[i].nameLength, objects[j].name, objects[j].nameLength) == 0)
                    objects[j] = loaded[i];
    }
    stateTime = info.st_mtim;
    stateInode = info.st_ino;
}

static unsigned long long currentValue(const struct object *object, int bits)
{
    const double seconds = (double)(monotonicNow() - object->t0) / 1e9;
    const double grown = floor(object->rate * seconds);
    unsigned long long value = object->value + (unsigned long long)(long long)grown;
    if (bits == 32)
        value &= 0xffffffffULL;
    return value;
}

static int handle(netsnmp_mib_handler *handler, netsnmp_handler_registration *registration,
                  netsnmp_agent_request_info *info, netsnmp_request_info *requests)
{
    (void)handler;
    if (info->mode != MODE_GET)
        return SNMP_ERR_NOERROR;
    loadState(0);
    const struct object *object = (const struct object *)registration->my_reg_void;
    for (netsnmp_request_info *request = requests; request; request = request->next) {
        if (strcmp(object->type, "c32") == 0) {
            u_long value = (u_long)currentValue(object, 32);
            snmp_set_var_typed_value(request->requestvb, ASN_COUNTER, &value, sizeof value);
        } else if (strcmp(object->type, "c64") == 0) {
            const unsigned long long raw = currentValue(object, 64);
            struct counter64 value;
            value.high = (u_long)(raw >> 32);
            value.low = (u_long)(raw & 0xffffffffULL);
            snmp_set_var_typed_value(request->requestvb, ASN_COUNTER64, &value, sizeof value);
        } else if (strcmp(object->type, "gauge") == 0) {
            u_long value = (u_long)currentValue(object, 32);
            snmp_set_var_typed_value(request->requestvb, ASN_GAUGE, &value, sizeof value);
        } else if (strcmp(object->type, "ticks") == 0) {
            u_long value = (u_long)currentValue(object, 32);
            snmp_set_var_typed_value(request->requestvb, ASN_TIMETICKS, &value, sizeof value);
        } else if (strcmp(object->type, "int") == 0) {
            long value = (long)currentValue(object, 64);
            snmp_set_var_typed_value(request->requestvb, ASN_INTEGER, &value, sizeof value);
        } else {
            snmp_set_var_typed_value(request->requestvb, ASN_OCTET_STR, object->text, strlen(object->text));
        }
    }
    return SNMP_ERR_NOERROR;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s AGENTX-SOCKET STATE-FILE\n", argv[0]);
        return 2;
    }
    statePath = argv[2];
    signal(SIGTERM, stop);
    signal(SIGINT, stop);

    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, argv[1]);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    snmp_enable_stderrlog();
    init_agent("counter_subagent");
    init_snmp("counter_subagent");

    loadState(1);
    for (int i = 0; i < objectCount; ++i) {
        netsnmp_handler_registration *registration = netsnmp_create_handler_registration(
            "counter_subagent", handle, objects[i].name, objects[i].nameLength, HANDLER_CAN_RONLY);
        registration->my_reg_void = &objects[i];
        /* Above the master's own objects (priority 127) at the same names. */
        registration->priority = 1;
        if (netsnmp_register_instance(registration) != MIB_REGISTERED_OK)
            fprintf(stderr, "counter_subagent: could not register object %d\n", i);
    }
    printf("counter_subagent: serving %d objects\n", objectCount);
    fflush(stdout);

    while (running)
        agent_check_and_process(1);
    snmp_shutdown("counter_subagent");
    return 0;
}
