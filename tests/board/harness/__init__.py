"""camtrack's virtual board harness: boots Debian's kernel under qemu and follows the test agent there."""
