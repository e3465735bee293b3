/* A qemu TCG plugin that counts guest instructions exactly, region by region, for user-mode runs. */
/*
 * Every translated instruction adds one to a counter inline, so the count is
 * exact whatever the blocks' chaining or exits. At each marker system call
 * (count_mark_syscall.h) the plugin writes one line through qemu's plugin
 * log (-d plugin, -D FILE):
 *     region NUMBER REPETITIONS INSTRUCTIONS
 * with the instructions executed since the previous marker (or the start);
 * at exit a last line, "total INSTRUCTIONS". The counter is shared by every
 * guest thread without atomics: a program counted with it runs one thread.
 */
#include <inttypes.h>
#include <stdio.h>

#include <qemu-plugin.h>

#include "count_mark_syscall.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

static uint64_t executed;   /* instructions since the start */
static uint64_t lastMarked; /* executed at the previous marker */

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t count = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < count; ++i) {
        qemu_plugin_register_vcpu_insn_exec_inline(qemu_plugin_tb_get_insn(tb, i),
                                                   QEMU_PLUGIN_INLINE_ADD_U64, &executed, 1);
    }
}

static void onSyscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t region,
                      uint64_t repetitions, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                      uint64_t a7, uint64_t a8) {
    (void)id, (void)vcpu, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (number != kCountMarkSyscall) {
        return;
    }
    char line[96];
    snprintf(line, sizeof line, "region %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", region,
             repetitions, executed - lastMarked);
    qemu_plugin_outs(line);
    lastMarked = executed;
}

static void onExit(qemu_plugin_id_t id, void* data) {
    (void)id, (void)data;
    char line[64];
    snprintf(line, sizeof line, "total %" PRIu64 "\n", executed);
    qemu_plugin_outs(line);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                           char** argv) {
    (void)info, (void)argv;
    if (argc != 0) {
        fprintf(stderr, "instruction_count: the plugin takes no arguments\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
    qemu_plugin_register_vcpu_syscall_cb(id, onSyscall);
    qemu_plugin_register_atexit_cb(id, onExit, NULL);
    return 0;
}
