// Baseline code only, under names that look like later instructions and registers; the calls
// between them put those names into call targets of the disassembly.
extern "C" {

__attribute__((noinline)) double vfmadd231pd_ymm0(double a, double b) { return a * b + b; }

__attribute__((noinline)) int popcnt_zmm1(int bits) { return bits ^ (bits >> 1); }

double kmovw_k1(double a) { return vfmadd231pd_ymm0(a, a) + popcnt_zmm1(3); }

}  // extern "C"

// Baseline instructions close to later ones: "rep bsf" disassembles as tzcnt, verw starts with a
// 'v', and x87, SSE2 and prefixed forms.
asm(R"(
  .text
  .globl baseline_lookalikes
  .type baseline_lookalikes, @function
baseline_lookalikes:
  rep bsf %rax, %rbx
  verw %ax
  fldl (%rdi)
  fstpl (%rdi)
  cvtsi2sd %rax, %xmm1
  mulsd %xmm1, %xmm2
  pxor %xmm3, %xmm3
  movapd %xmm2, %xmm4
  sqrtpd %xmm4, %xmm5
  lock cmpxchg %rbx, (%rdi)
  rep stosb
  ret
  .size baseline_lookalikes, .-baseline_lookalikes
)");
