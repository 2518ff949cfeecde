/* SPDX-License-Identifier: MIT */
/*
 * Runs a program in the emulated PC with less port privilege than root has, as a locked-down service
 * would run it:
 *
 *   zeb_guest_run no-iopl  PROGRAM [ARG...]   iopl and ioperm refused (EPERM) by a seccomp filter, as
 *                                              systemd's SystemCallFilter=~@raw-io does; /dev/port still
 *                                              opens, so the library must serve through it
 *   zeb_guest_run no-rawio PROGRAM [ARG...]   CAP_SYS_RAWIO out of the bounding set: neither iopl nor
 *                                              /dev/port (whose open needs the same capability) is left
 *
 * Both survive execve: the filter by no_new_privs, the bounding set by the kernel's rule that even
 * root's programs get no capability outside it.
 */
#include <errno.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static int refuse_port_privilege(void) {
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_iopl, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioperm, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  struct sock_fprog filter = {.len = sizeof program / sizeof program[0], .filter = program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter);
}

static int drop_raw_io(void) { return prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0); }

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s no-iopl|no-rawio PROGRAM [ARG...]\n", argv[0]);
    return 125;
  }
  int status;
  if (strcmp(argv[1], "no-iopl") == 0)
    status = refuse_port_privilege();
  else if (strcmp(argv[1], "no-rawio") == 0)
    status = drop_raw_io();
  else {
    fprintf(stderr, "%s: unknown restriction %s\n", argv[0], argv[1]);
    return 125;
  }
  if (status != 0) {
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], strerror(errno));
    return 125;
  }
  execvp(argv[2], argv + 2);
  fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], strerror(errno));
  return 127;
}
