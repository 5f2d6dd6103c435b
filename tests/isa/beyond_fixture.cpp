// One instruction of each of several extensions beyond the x86-64 baseline, never run.
asm(R"(
  .text
  .globl beyond_baseline
  .type beyond_baseline, @function
beyond_baseline:
  haddpd %xmm1, %xmm2
  pshufb %xmm1, %xmm2
  roundsd $0, %xmm1, %xmm2
  pmovzxbw %xmm1, %xmm2
  crc32q %rax, %rbx
  popcnt %rax, %rbx
  lzcnt %rax, %rbx
  movbe (%rdi), %rax
  cmpxchg16b (%rdi)
  aesenc %xmm1, %xmm2
  pclmulqdq $0, %xmm1, %xmm2
  sha1msg1 %xmm1, %xmm2
  vaddsd %xmm1, %xmm2, %xmm3
  vaddpd %ymm1, %ymm2, %ymm3
  vfmadd231sd %xmm1, %xmm2, %xmm3
  andn %rax, %rbx, %rcx
  shlx %rax, %rbx, %rcx
  rorx $3, %rax, %rbx
  adcx %rax, %rbx
  vpaddd %zmm1, %zmm2, %zmm3
  kmovw %k1, %eax
  ret
  .size beyond_baseline, .-beyond_baseline
)");
