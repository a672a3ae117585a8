/* A qemu TCG plug-in that counts the guest instructions a program executes, and on request
 * records the executed instruction stream of a window for llvm-mca.
 *
 *   qemu-aarch64 -plugin ./libinsn_count.so,out=FILE ...            the count into FILE
 *   qemu-aarch64 -plugin ./libinsn_count.so,out=FILE,start=N,length=M ...
 *       also writes the bytes of instructions N .. N+M-1, one instruction a line in
 *       llvm-mc's "--disassemble" notation, into FILE.stream
 *   ...,addrs=1 ...   with the window, each of its instructions' guest addresses, one a
 *       line in hexadecimal, into FILE.addrs (which function ran it: breakdown.py)
 *
 * Counting adds each translation block's length to a counter inline, when the block
 * runs: the count is exact and costs little. Recording needs a call per block and is
 * several times slower, so it is asked for only on a short run.
 *
 * Debian's qemu (7.2) loads plug-ins but installs no qemu-plugin.h: the few entry points
 * used here are declared below as that version's plug-in interface (API version 1)
 * defines them. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t; /* read by no one here */

enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);

extern void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                                  qemu_plugin_vcpu_tb_trans_cb_t cb);
extern void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb,
                                                     enum qemu_plugin_op op, void* ptr,
                                                     uint64_t imm);
extern void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb,
                                                 qemu_plugin_vcpu_udata_cb_t cb,
                                                 enum qemu_plugin_cb_flags flags, void* userdata);
extern void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb,
                                           void* userdata);
extern size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
extern struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb,
                                                        size_t idx);
extern const void* qemu_plugin_insn_data(const struct qemu_plugin_insn* insn);
extern size_t qemu_plugin_insn_size(const struct qemu_plugin_insn* insn);
extern uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t executed; /* instructions, counted inline (one guest thread) */
static char out_path[4096];
static uint64_t window_start, window_length;
static FILE* stream; /* the recorded window, when one is asked for */
static FILE* addrs;  /* its instructions' addresses, when asked for */

/* What the recording needs of a block: its instructions' lengths and bytes. A block may
 * hold hundreds of instructions (a long straight run of arithmetic is one block), so
 * the room follows its length. */
struct block {
    size_t count;
    unsigned char* sizes;
    unsigned char* bytes;
    uint64_t* vaddrs;
};

static void block_ran(unsigned int vcpu, void* data) {
    (void)vcpu;
    const struct block* b = data;
    /* The inline counter has already added this block when the call comes. */
    uint64_t first = executed - b->count;
    if (stream == NULL || first + b->count <= window_start || first >= window_start + window_length)
        return;
    const unsigned char* p = b->bytes;
    for (size_t i = 0; i < b->count; p += b->sizes[i], ++i) {
        uint64_t n = first + i;
        if (n < window_start || n >= window_start + window_length) continue;
        for (size_t k = 0; k < b->sizes[i]; ++k)
            fprintf(stream, "%s0x%02x", k ? " " : "", p[k]);
        fputc('\n', stream);
        if (addrs != NULL) fprintf(addrs, "%llx\n", (unsigned long long)b->vaddrs[i]);
    }
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, n);
    if (stream == NULL) return;
    /* Kept for as long as qemu may run the block: never freed. */
    struct block* b = calloc(1, sizeof *b);
    if (b == NULL) return;
    b->sizes = calloc(n ? n : 1, 1);
    b->bytes = calloc(n ? n : 1, 16);
    b->vaddrs = calloc(n ? n : 1, sizeof *b->vaddrs);
    if (b->sizes == NULL || b->bytes == NULL || b->vaddrs == NULL) return;
    b->count = n;
    unsigned char* p = b->bytes;
    for (size_t i = 0; i < n; ++i) {
        const struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        size_t size = qemu_plugin_insn_size(insn);
        if (size > 16) size = 16;
        memcpy(p, qemu_plugin_insn_data(insn), size);
        b->sizes[i] = (unsigned char)size;
        b->vaddrs[i] = qemu_plugin_insn_vaddr(insn);
        p += size;
    }
    qemu_plugin_register_vcpu_tb_exec_cb(tb, block_ran, QEMU_PLUGIN_CB_NO_REGS, b);
}

static void finished(qemu_plugin_id_t id, void* data) {
    (void)id;
    (void)data;
    if (stream != NULL) fclose(stream);
    if (addrs != NULL) fclose(addrs);
    FILE* out = out_path[0] ? fopen(out_path, "w") : stderr;
    if (out == NULL) return;
    fprintf(out, "%llu\n", (unsigned long long)executed);
    if (out != stderr) fclose(out);
}

__attribute__((visibility("default"))) int
qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv) {
    (void)info;
    bool with_addrs = false;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (strncmp(a, "out=", 4) == 0 && strlen(a + 4) < sizeof out_path - 8)
            strcpy(out_path, a + 4);
        else if (strncmp(a, "start=", 6) == 0)
            window_start = strtoull(a + 6, NULL, 10);
        else if (strncmp(a, "length=", 7) == 0)
            window_length = strtoull(a + 7, NULL, 10);
        else if (strcmp(a, "addrs=1") == 0)
            with_addrs = true;
        else {
            fprintf(stderr, "insn_count: unknown argument '%s'\n", a);
            return -1;
        }
    }
    if (window_length > 0) {
        char path[sizeof out_path];
        snprintf(path, sizeof path, "%s.stream", out_path[0] ? out_path : "insn_count");
        stream = fopen(path, "w");
        if (stream == NULL) {
            fprintf(stderr, "insn_count: cannot write %s\n", path);
            return -1;
        }
        if (with_addrs) {
            snprintf(path, sizeof path, "%s.addrs", out_path[0] ? out_path : "insn_count");
            addrs = fopen(path, "w");
            if (addrs == NULL) {
                fprintf(stderr, "insn_count: cannot write %s\n", path);
                return -1;
            }
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
