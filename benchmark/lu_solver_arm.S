@ myLUsolver for the ARM1176JZF-S with VFPv2: the same operations, in the same
@ order for every element, as benchmark/reference_loops.cpp, so A, c and x come out
@ bit for bit the same, with far fewer instructions and memory accesses.
@
@ With the MMU off the ARM1176 caches no data: every load and store goes to
@ memory. The kernel therefore keeps values in the 16 double registers as long
@ as it can and moves them with multi-register vldm/vstm (one instruction for
@ up to 16 doubles; there is no offset form, so pointers advance by writeback).
@ vmls.f64 is VFPv2's non-fused multiply-subtract: d = d - (n * m) with the
@ product rounded first, exactly the subtraction of a rounded product.
@
@ Factorisation (lu_factor): right-looking, in blocks of four pivots.
@ For k = 0, 4, ..., 188, with W = 188 - k columns right of the block:
@   1. diagonal block, rows and columns k..k+3: factored in registers; leaves
@      the reciprocals r0..r3 of the four pivots and the six entries of U above
@      the block's diagonal in registers (r3 is not needed for the last block).
@   2. L panel, rows k+4..191, columns k..k+3: per row, the four multipliers
@      (each entry gets its updates from the earlier pivots of the block, then
@      is multiplied by its reciprocal), 4 rows per loop pass.
@   3. U panel, rows k+1..k+3, columns k+4..191: row k+q receives the updates
@      of pivots k..k+q-1.
@   4. trailing update, rows and columns k+4..191: each row receives the
@      updates of all four pivots in one pass; the segment of the row lives in
@      six registers while pivot rows k..k+3 pass by (d0-d5 the row's segment,
@      d6-d11 the pivot rows' segment, d12-d15 the row's four multipliers).
@      Rows are taken in pairs, the first left to right and the second right
@      to left, so the four pivot-row pointers end where the next row starts.
@      A row runs without a loop: its (W - rc) / 6 segments are the last ones
@      of a straight run of 30 (one run each way), entered at the block's
@      width; the rc = W mod 12 columns at the right end (0, 4 or 8) follow, 4
@      at a time, from the tail code the block picks.
@ Every element thus receives its updates from the pivots in ascending order;
@ only the order of rows and columns within a pivot step differs, which does
@ not change any result.
@
@ Forward substitution (lu_forward): rows in blocks of four share each load of
@ c: the four sums run over j < i0 in steps of 2 then 6, then the small
@ triangle of the block finishes them in ascending j.
@ Back substitution (lu_backward): one row at a time (each sum needs the x of
@ the rows below it in full), j ascending, single terms then 7 a step, then
@ x[i] = s / A[i][i].
@ The substitutions' steps are straight runs too, entered at the row's length.
@
@ Memory traffic, counted from the loops (doubles loaded or stored; the
@ register saves on the stack left out):
@   trailing update, per 6-column segment of a row: 6 loaded + 6 stored +
@     4 x 6 pivot-row values = 36 doubles for 24 multiply-subtracts, 1.5 each;
@   L panel 8 a row, U panel (2 + q) a column of row k+q, diagonal block 30
@     (29 for the last); forward substitution 1.25 per multiply-subtract (c is
@     shared by four rows), back substitution 2;
@   whole solve: 3,599,609 doubles for 2,377,568 multiply-subtracts: 1.51 each.
@   The plain loops move 3 (A[i][j] and A[k][j] in, A[i][j] out).
@ Instructions: a trailing segment takes 30 for 24 multiply-subtracts (1.25),
@ a pair of rows 10 more; the whole solve about 1.28 per multiply-subtract.
@ benchmark/bench_main.cpp repeats the count along the same loops.

        .syntax unified
        .arm
        .fpu    vfpv2

        .equ    N, 192                  @ order of the system
        .equ    ROW, N * 8              @ bytes per row of A
        .equ    SEG6, 30 * 4            @ bytes of one 6-column, 4-pivot segment
        .equ    RUN, (188 - 8) / 6      @ segments in a run: the widest W - rc

@ ----------------------------------------------------------------------------
@ Factorisation registers
kk      .req    r11     @ &A[k][k]: corner of the current block of pivots
k8      .req    r10     @ 8 * k: byte offset of column k within a row
remw    .req    r9      @ W mod 12: columns done 4 at a time in steps 3 and 4
rowend  .req    r8      @ &A[192][k]: where the row pointer stops
tmp     .req    r7      @ scratch address
entb    .req    r6      @ where a row right to left enters .Lrunb
entf    .req    r5      @ where a row left to right enters .Lrunf
tailf   .req    r12     @ .Ltail0, .Ltail4 or .Ltail8: the block's right end
pv3      .req    r4      @ pivot row k+3, same column as row
pv2      .req    r3      @ pivot row k+2
pv1      .req    r2      @ pivot row k+1
pv0      .req    r1      @ pivot row k
row     .req    r0      @ the row being updated

@ acc[0..w-1] -= piv[0..w-1] * m: d0-d5 (or d0-d3) minus d6-d11 (or d6-d9) times m
.macro  MLS w, m
        vmls.f64 d0, d6, \m
        vmls.f64 d1, d7, \m
        vmls.f64 d2, d8, \m
        vmls.f64 d3, d9, \m
  .if \w == 6
        vmls.f64 d4, d10, \m
        vmls.f64 d5, d11, \m
  .endif
.endm

@ One pivot row's update of the row segment, moving right (F) or left (B).
.macro  PIV_F w, p, m
  .if \w == 6
        vldm    \p!, {d6-d11}
  .else
        vldm    \p!, {d6-d9}
  .endif
        MLS     \w, \m
.endm

.macro  PIV_B w, p, m
  .if \w == 6
        vldmdb  \p!, {d6-d11}
  .else
        vldmdb  \p!, {d6-d9}
  .endif
        MLS     \w, \m
.endm

@ q pivots' updates of a w-column segment of row, pivots in ascending order
@ with multipliers d12.. ; row and pv0..p(q-1) advance by w columns.
.macro  SEG_F w, q
  .if \w == 6
        vldm    row, {d0-d5}
  .else
        vldm    row, {d0-d3}
  .endif
        PIV_F   \w, pv0, d12
  .if \q > 1
        PIV_F   \w, pv1, d13
  .endif
  .if \q > 2
        PIV_F   \w, pv2, d14
  .endif
  .if \q > 3
        PIV_F   \w, pv3, d15
  .endif
  .if \w == 6
        vstm    row!, {d0-d5}
  .else
        vstm    row!, {d0-d3}
  .endif
.endm

@ The same, the segment left of row (row and the pivot pointers move back).
.macro  SEG_B w
  .if \w == 6
        vldmdb  row!, {d0-d5}
  .else
        vldmdb  row!, {d0-d3}
  .endif
        PIV_B   \w, pv0, d12
        PIV_B   \w, pv1, d13
        PIV_B   \w, pv2, d14
        PIV_B   \w, pv3, d15
  .if \w == 6
        vstm    row, {d0-d5}
  .else
        vstm    row, {d0-d3}
  .endif
.endm

@ Step 2 for the row at row (&A[i][k]): d0-d3 = A[i][k..k+3] become the
@ multipliers. Block constants: r0 d4, r1 d9, r2 d14, r3 d8;
@ u01 d5, u02 d6, u03 d7 (row k), u12 d10, u13 d11 (row k+1), u23 d15 (row k+2).
.macro  LROW
        vldm    row, {d0-d3}
        vmul.f64 d0, d0, d4             @ pivot k:   l0 = ra0 * r0
        vmls.f64 d1, d5, d0             @            ra1 -= u01 * l0
        vmls.f64 d2, d6, d0             @            ra2 -= u02 * l0
        vmls.f64 d3, d7, d0             @            ra3 -= u03 * l0
        vmul.f64 d1, d1, d9             @ pivot k+1: l1 = ra1 * r1
        vmls.f64 d2, d10, d1            @            ra2 -= u12 * l1
        vmls.f64 d3, d11, d1            @            ra3 -= u13 * l1
        vmul.f64 d2, d2, d14            @ pivot k+2: l2 = ra2 * r2
        vmls.f64 d3, d15, d2            @            ra3 -= u23 * l2
        vmul.f64 d3, d3, d8             @ pivot k+3: l3 = ra3 * r3
        vstm    row, {d0-d3}
        add     row, row, #ROW
.endm

@ Step 3 for row k+q (q = 1, 2, 3): pivots k..k+q-1, columns k+4..191.
.macro  UROW q
        add     row, kk, #(\q * ROW)            @ &A[k+q][k]
  .if \q == 1
        vldm    row, {d12}                      @ its multipliers
  .elseif \q == 2
        vldm    row, {d12-d13}
  .else
        vldm    row, {d12-d14}
  .endif
        add     row, row, #32                   @ &A[k+q][k+4]
        add     pv0, kk, #32                     @ &A[k][k+4]
  .if \q > 1
        add     pv1, pv0, #ROW
  .endif
  .if \q > 2
        add     pv2, pv0, #(2 * ROW)
  .endif
        sub     tmp, kk, k8
        add     tmp, tmp, #((\q + 1) * ROW)     @ &A[k+q+1][0]: end of the row
        cmp     remw, #4
        blo     .Lumain\@
        SEG_F   4, \q
        cmp     remw, #8
        blo     .Lumain\@
        SEG_F   4, \q
.Lumain\@:
        cmp     row, tmp
        beq     .Luend\@
.Luloop\@:
        SEG_F   6, \q
        SEG_F   6, \q
        cmp     row, tmp
        bne     .Luloop\@
.Luend\@:
.endm

@ Step 4, one row's right end: the rc = W mod 12 columns of row i, left to
@ right, then the same columns of row i+1, right to left; then into the
@ backward run. rc = 0: straight on.
.macro  TAIL rc
  .rept \rc / 4
        SEG_F   4, 4
  .endr
        add     tmp, row, k8                    @ row = &A[i+1][0]
        vldm    tmp, {d12-d15}                  @ multipliers A[i+1][k..k+3]
        add     row, row, #ROW                  @ &A[i+1][192]
  .rept \rc / 4
        SEG_B   4
  .endr
        mov     pc, entb
.endm

        .text
        .align  3
.Lone:  .double 1.0

@ void lu_factor(void): A = L\U in place.
        .global lu_factor
        .type   lu_factor, %function
lu_factor:
        push    {r4-r11, lr}
        vpush   {d8-d15}
        ldr     kk, =A
        mov     k8, #0
        mov     remw, #8                        @ W = 188: 188 mod 12
        add     rowend, kk, #(N * ROW)          @ &A[192][0]
.Lblock:
        @ 1. Diagonal block. Row k is final.
        vldm    kk, {d4-d7}                     @ a00, u01, u02, u03
        vldr    d3, .Lone
        vdiv.f64 d4, d3, d4                     @ r0 = 1 / A[k][k]
        add     tmp, kk, #ROW
        vldm    tmp, {d8-d11}                   @ row k+1
        vmul.f64 d8, d8, d4                     @ l10
        vmls.f64 d9, d5, d8                     @ a11 -= u01 * l10
        vmls.f64 d10, d6, d8                    @ u12 = a12 - u02 * l10
        vmls.f64 d11, d7, d8                    @ u13 = a13 - u03 * l10
        vstm    tmp, {d8-d11}
        vdiv.f64 d9, d3, d9                     @ r1 = 1 / A[k+1][k+1]
        add     tmp, tmp, #ROW
        vldm    tmp, {d12-d15}                  @ row k+2
        vmul.f64 d12, d12, d4                   @ l20
        vmls.f64 d13, d5, d12                   @ a21 -= u01 * l20
        vmls.f64 d14, d6, d12                   @ a22 -= u02 * l20
        vmls.f64 d15, d7, d12                   @ a23 -= u03 * l20
        vmul.f64 d13, d13, d9                   @ l21
        vmls.f64 d14, d10, d13                  @ a22 -= u12 * l21
        vmls.f64 d15, d11, d13                  @ u23 = a23 - u13 * l21
        vstm    tmp, {d12-d15}
        vdiv.f64 d14, d3, d14                   @ r2 = 1 / A[k+2][k+2]
        add     tmp, tmp, #ROW
        vldm    tmp, {d0-d3}                    @ row k+3
        vmul.f64 d0, d0, d4                     @ l30
        vmls.f64 d1, d5, d0                     @ a31 -= u01 * l30
        vmls.f64 d2, d6, d0                     @ a32 -= u02 * l30
        vmls.f64 d3, d7, d0                     @ a33 -= u03 * l30
        vmul.f64 d1, d1, d9                     @ l31
        vmls.f64 d2, d10, d1                    @ a32 -= u12 * l31
        vmls.f64 d3, d11, d1                    @ a33 -= u13 * l31
        vmul.f64 d2, d2, d14                    @ l32
        vmls.f64 d3, d15, d2                    @ a33 -= u23 * l32
        vstm    tmp, {d0-d3}
        cmp     k8, #(188 * 8)
        beq     .Ldone                          @ A[191][191] is the last pivot
        vldr    d12, .Lone
        vdiv.f64 d8, d12, d3                    @ r3 = 1 / A[k+3][k+3]

        @ 2. L panel, four rows a pass (W rows, W a multiple of 4).
        add     row, kk, #(4 * ROW)             @ &A[k+4][k]
.Lpanel:
        LROW
        LROW
        LROW
        LROW
        cmp     row, rowend
        bne     .Lpanel

        @ 3. U panel.
        UROW    1
        UROW    2
        UROW    3

#if LU_TRAILING_2X4X2
        @ 4. Trailing update in tiles of 2 rows, 4 pivots and 2 columns
        @ (benchmark/lu_shapes.cpp measures it against the shipped one):
        @ d0-d3 the two rows' sums, d4-d5 a pivot row's pair, d8-d15 the two
        @ rows' multipliers. r5 is row i+1, r6 where row i ends.
        add     row, kk, #(4 * ROW)             @ &A[k+4][k]
.Lpair2:
        add     r5, row, #ROW                   @ &A[i+1][k]
        vldm    row!, {d8-d11}                  @ multipliers A[i][k..k+3]
        vldm    r5!, {d12-d15}                  @ multipliers A[i+1][k..k+3]
        add     pv0, kk, #32                    @ &A[k][k+4]
        add     pv1, pv0, #ROW
        add     pv2, pv0, #(2 * ROW)
        add     pv3, pv0, #(3 * ROW)
        sub     r6, row, k8
        add     r6, r6, #(ROW - 32)             @ &A[i][192]
.Lcol2:
        vldm    row, {d0-d1}
        vldm    r5, {d2-d3}
        vldm    pv0!, {d4-d5}
        vmls.f64 d0, d4, d8
        vmls.f64 d1, d5, d8
        vmls.f64 d2, d4, d12
        vmls.f64 d3, d5, d12
        vldm    pv1!, {d4-d5}
        vmls.f64 d0, d4, d9
        vmls.f64 d1, d5, d9
        vmls.f64 d2, d4, d13
        vmls.f64 d3, d5, d13
        vldm    pv2!, {d4-d5}
        vmls.f64 d0, d4, d10
        vmls.f64 d1, d5, d10
        vmls.f64 d2, d4, d14
        vmls.f64 d3, d5, d14
        vldm    pv3!, {d4-d5}
        vmls.f64 d0, d4, d11
        vmls.f64 d1, d5, d11
        vmls.f64 d2, d4, d15
        vmls.f64 d3, d5, d15
        vstm    row!, {d0-d1}
        vstm    r5!, {d2-d3}
        cmp     row, r6
        bne     .Lcol2
        add     row, r5, k8                     @ &A[i+2][k]
        cmp     row, rowend
        bne     .Lpair2
#elif LU_TRAILING_3X4X1
        @ 4. Trailing update in tiles of 3 rows, 4 pivots and 1 column
        @ (benchmark/lu_shapes.cpp measures it against the shipped one):
        @ d0-d2 the three rows' sums, d3 a pivot row's value, d4-d15 the
        @ rows' multipliers; the W mod 3 rows left over go one at a time.
        @ r5 and r7 are rows i+1 and i+2, r6 where row i ends.
        add     row, kk, #(4 * ROW)             @ &A[k+4][k]
.Ltri3:
        sub     r12, rowend, row
        cmp     r12, #(3 * ROW)
        blo     .Lsingle1
        add     r5, row, #ROW                   @ &A[i+1][k]
        add     r7, row, #(2 * ROW)             @ &A[i+2][k]
        vldm    row!, {d4-d7}                   @ multipliers A[i][k..k+3]
        vldm    r5!, {d8-d11}
        vldm    r7!, {d12-d15}
        add     pv0, kk, #32                    @ &A[k][k+4]
        add     pv1, pv0, #ROW
        add     pv2, pv0, #(2 * ROW)
        add     pv3, pv0, #(3 * ROW)
        sub     r6, row, k8
        add     r6, r6, #(ROW - 32)             @ &A[i][192]
.Lcol3:
        vldm    row, {d0}
        vldm    r5, {d1}
        vldm    r7, {d2}
        vldm    pv0!, {d3}
        vmls.f64 d0, d3, d4
        vmls.f64 d1, d3, d8
        vmls.f64 d2, d3, d12
        vldm    pv1!, {d3}
        vmls.f64 d0, d3, d5
        vmls.f64 d1, d3, d9
        vmls.f64 d2, d3, d13
        vldm    pv2!, {d3}
        vmls.f64 d0, d3, d6
        vmls.f64 d1, d3, d10
        vmls.f64 d2, d3, d14
        vldm    pv3!, {d3}
        vmls.f64 d0, d3, d7
        vmls.f64 d1, d3, d11
        vmls.f64 d2, d3, d15
        vstm    row!, {d0}
        vstm    r5!, {d1}
        vstm    r7!, {d2}
        cmp     row, r6
        bne     .Lcol3
        add     row, r7, k8                     @ &A[i+3][k]
        b       .Ltri3
.Lsingle1:
        cmp     row, rowend
        beq     .Ltrail_end
        vldm    row!, {d4-d7}                   @ multipliers A[i][k..k+3]
        add     pv0, kk, #32
        add     pv1, pv0, #ROW
        add     pv2, pv0, #(2 * ROW)
        add     pv3, pv0, #(3 * ROW)
        sub     r6, row, k8
        add     r6, r6, #(ROW - 32)
.Lcol1:
        vldm    row, {d0}
        vldm    pv0!, {d3}
        vmls.f64 d0, d3, d4
        vldm    pv1!, {d3}
        vmls.f64 d0, d3, d5
        vldm    pv2!, {d3}
        vmls.f64 d0, d3, d6
        vldm    pv3!, {d3}
        vmls.f64 d0, d3, d7
        vstm    row!, {d0}
        cmp     row, r6
        bne     .Lcol1
        add     row, row, k8                    @ &A[i+1][k]
        b       .Lsingle1
.Ltrail_end:
#else
        @ 4. Trailing update, rows k+4..191 in pairs. The W - rc columns left
        @ of the tail are (W - rc) / 6 segments: the runs are entered that
        @ many segments before their ends.
        rsb     tmp, k8, #(188 * 8)             @ 8 W
        sub     tmp, tmp, remw, lsl #3          @ 8 (W - rc)
        mov     entb, tmp, lsr #1
        add     tmp, entb, tmp, lsl #1          @ 20 (W - rc): bytes of its segments
        ldr     entf, =.Lrunf_end
        sub     entf, entf, tmp
        ldr     entb, =.Lrunb_end
        sub     entb, entb, tmp
        cmp     remw, #4
        ldrlo   tailf, =.Ltail0
        ldreq   tailf, =.Ltail4
        ldrhi   tailf, =.Ltail8
        add     pv0, kk, #32                    @ &A[k][k+4]
        add     pv1, pv0, #ROW
        add     pv2, pv0, #(2 * ROW)
        add     pv3, pv0, #(3 * ROW)
        add     row, kk, #(4 * ROW)             @ &A[k+4][k]
        b       .Lpair
        .ltorg
.Lpair:
        @ row i, left to right
        vldm    row!, {d12-d15}                 @ multipliers A[i][k..k+3]
        mov     pc, entf
.Lrunf:
  .rept RUN
        SEG_F   6, 4
  .endr
.Lrunf_end:
        mov     pc, tailf
.Ltail8:
        TAIL    8
.Ltail4:
        TAIL    4
.Ltail0:
        TAIL    0
        @ row i+1, right to left
.Lrunb:
  .rept RUN
        SEG_B   6
  .endr
.Lrunb_end:
        add     row, row, #(ROW - 32)           @ &A[i+1][k+4] -> &A[i+2][k]
        cmp     row, rowend
        bne     .Lpair
        .if (.Lrunf_end - .Lrunf) != RUN * SEG6 || (.Lrunb_end - .Lrunb) != RUN * SEG6
        .error "a 6-column segment is not SEG6 bytes long"
        .endif

#endif

.Lnext:
        add     kk, kk, #(4 * ROW)
        add     kk, kk, #32                     @ &A[k+4][k+4]
        add     k8, k8, #32
        add     rowend, rowend, #32
        subs    remw, remw, #4                  @ W shrinks by 4: 8, 4, 0, 8, ...
        movmi   remw, #8
        b       .Lblock
.Ldone:
        vpop    {d8-d15}
        pop     {r4-r11, pc}
        .size   lu_factor, . - lu_factor
        .ltorg

        .unreq  kk
        .unreq  k8
        .unreq  remw
        .unreq  rowend
        .unreq  tmp
        .unreq  entb
        .unreq  entf
        .unreq  tailf
        .unreq  pv3
        .unreq  pv2
        .unreq  pv1
        .unreq  pv0
        .unreq  row

@ ----------------------------------------------------------------------------
@ void lu_forward(void): c = L^-1 b, rows in blocks of four.
@ d0-d3 the block's four sums, d4-d9 c[j..], d10-d15 A[i][j..]. Block i0 has
@ i0 shared columns: i0 mod 6 of them 2 at a time through .Lfrem, the rest
@ 6 at a time through .Lrun6, both entered that many steps before their ends.
arow    .req    r0      @ &A[i0][0]
pb      .req    r1      @ &b[i0]
cend    .req    r2      @ &c[i0]: end of the shared part
ra0     .req    r3      @ rows i0..i0+3, at column j
ra1     .req    r4
ra2     .req    r5
ra3     .req    r6
cp      .req    r7      @ &c[j]
cbase   .req    r8      @ &c[0]
ent6    .req    r9      @ where block i0 enters .Lrun6
entr    .req    r10     @ where block i0 enters .Lfrem
rr      .req    r11     @ i0 mod 6
cstop   .req    r12     @ &c[192]

        .equ    STEP2, 13 * 4           @ bytes of one 2-column step
        .equ    STEP6, 29 * 4           @ bytes of one 6-column step
        .equ    RUN6, (N - 4) / 6       @ 6-column steps of the last block

        .global lu_forward
        .type   lu_forward, %function
lu_forward:
        push    {r4-r11, lr}
        vpush   {d8-d15}
        ldr     arow, =A
        ldr     pb, =b
        ldr     cbase, =c
        mov     cend, cbase
        add     cstop, cbase, #(N * 8)
        ldr     ent6, =.Lrun6_end
        ldr     entr, =.Lfrem_end
        mov     rr, #0
        b       .Lfblock
        .ltorg
.Lfblock:
        vldm    pb!, {d0-d3}                    @ s = b[i0..i0+3]
        mov     ra0, arow
        add     ra1, arow, #ROW
        add     ra2, arow, #(2 * ROW)
        add     ra3, arow, #(3 * ROW)
        mov     cp, cbase
        mov     pc, entr
.Lfrem:
  .rept 2
        vldm    cp!, {d4-d5}
        vldm    ra0!, {d10-d11}
        vmls.f64 d0, d10, d4
        vmls.f64 d0, d11, d5
        vldm    ra1!, {d10-d11}
        vmls.f64 d1, d10, d4
        vmls.f64 d1, d11, d5
        vldm    ra2!, {d10-d11}
        vmls.f64 d2, d10, d4
        vmls.f64 d2, d11, d5
        vldm    ra3!, {d10-d11}
        vmls.f64 d3, d10, d4
        vmls.f64 d3, d11, d5
  .endr
.Lfrem_end:
        mov     pc, ent6
.Lrun6:
  .rept RUN6
        vldm    cp!, {d4-d9}
        vldm    ra0!, {d10-d15}
        vmls.f64 d0, d10, d4
        vmls.f64 d0, d11, d5
        vmls.f64 d0, d12, d6
        vmls.f64 d0, d13, d7
        vmls.f64 d0, d14, d8
        vmls.f64 d0, d15, d9
        vldm    ra1!, {d10-d15}
        vmls.f64 d1, d10, d4
        vmls.f64 d1, d11, d5
        vmls.f64 d1, d12, d6
        vmls.f64 d1, d13, d7
        vmls.f64 d1, d14, d8
        vmls.f64 d1, d15, d9
        vldm    ra2!, {d10-d15}
        vmls.f64 d2, d10, d4
        vmls.f64 d2, d11, d5
        vmls.f64 d2, d12, d6
        vmls.f64 d2, d13, d7
        vmls.f64 d2, d14, d8
        vmls.f64 d2, d15, d9
        vldm    ra3!, {d10-d15}
        vmls.f64 d3, d10, d4
        vmls.f64 d3, d11, d5
        vmls.f64 d3, d12, d6
        vmls.f64 d3, d13, d7
        vmls.f64 d3, d14, d8
        vmls.f64 d3, d15, d9
  .endr
.Lrun6_end:
        @ triangle: c[i0] = s0 is final; ra1..ra3 point at column i0
        vldm    ra1, {d10}
        vmls.f64 d1, d10, d0                    @ s1 -= A[i0+1][i0] * c[i0]
        vldm    ra2, {d10-d11}
        vmls.f64 d2, d10, d0
        vmls.f64 d2, d11, d1
        vldm    ra3, {d10-d12}
        vmls.f64 d3, d10, d0
        vmls.f64 d3, d11, d1
        vmls.f64 d3, d12, d2
        vstm    cend!, {d0-d3}                  @ c[i0..i0+3]
        add     arow, arow, #(4 * ROW)
        @ the next block has 4 columns more: i0 mod 6 goes 0, 4, 2, 0, ...
        add     rr, rr, #4
        sub     entr, entr, #(2 * STEP2)
        cmp     rr, #6
        subhs   rr, rr, #6
        addhs   entr, entr, #(3 * STEP2)
        subhs   ent6, ent6, #STEP6
        cmp     cend, cstop
        bne     .Lfblock
        vpop    {d8-d15}
        pop     {r4-r11, pc}
        .if (.Lfrem_end - .Lfrem) != 2 * STEP2 || (.Lrun6_end - .Lrun6) != RUN6 * STEP6
        .error "a step of the forward substitution is not its size"
        .endif
        .size   lu_forward, . - lu_forward
        .ltorg

        .unreq  arow
        .unreq  pb
        .unreq  cend
        .unreq  ra0
        .unreq  ra1
        .unreq  ra2
        .unreq  ra3
        .unreq  cp
        .unreq  cbase
        .unreq  ent6
        .unreq  entr
        .unreq  rr
        .unreq  cstop

@ ----------------------------------------------------------------------------
@ void lu_backward(void): x = U^-1 c, i = 191 down to 0.
@ d0 the sum, d1-d7 A[i][j..], d8-d14 x[j..]. Row i has 191 - i terms:
@ (191 - i) mod 7 single terms through .Lone7, then 7 at a time through
@ .Lrun7; both are entered that many steps before their ends.
pd      .req    r0      @ &A[i][i]
pc_     .req    r1      @ &c[i+1]
px0     .req    r2      @ &x[i+1]
ent1    .req    r3      @ where row i enters .Lone7
ent7    .req    r4      @ where row i enters .Lrun7
pa      .req    r5      @ &A[i][j]
px      .req    r6      @ &x[j]
xbase   .req    r7      @ &x[0]
one7    .req    r12     @ .Lone7 - ONE: ent1 wraps from here to the end

        .equ    ONE, 3 * 4              @ bytes of one single term
        .equ    STEP7, 9 * 4            @ bytes of one 7-term step
        .equ    RUN7, (N - 1) / 7       @ 7-term steps of the longest row

        .global lu_backward
        .type   lu_backward, %function
lu_backward:
        push    {r4-r7}
        vpush   {d8-d14}
        ldr     pd, =A + (N * N - 1) * 8        @ &A[191][191]
        ldr     pc_, =c + N * 8
        ldr     xbase, =x
        add     px0, xbase, #(N * 8)
        ldr     one7, =.Lone7 - ONE
        add     ent1, one7, #(7 * ONE)          @ .Lone7_end: row 191 has no terms
        ldr     ent7, =.Lrun7_end
        b       .Lbrow
        .ltorg
.Lbrow:
        vldmdb  pc_!, {d0}                      @ s = c[i]
        add     pa, pd, #8                      @ &A[i][i+1]
        mov     px, px0                         @ &x[i+1]
        mov     pc, ent1
.Lone7:                                         @ s -= A[i][j] * x[j], one term
  .rept 6
        vldm    pa!, {d1}
        vldm    px!, {d8}
        vmls.f64 d0, d1, d8
  .endr
.Lone7_end:
        mov     pc, ent7
.Lrun7:                                         @ seven terms, j ascending
  .rept RUN7
        vldm    pa!, {d1-d7}
        vldm    px!, {d8-d14}
        vmls.f64 d0, d1, d8
        vmls.f64 d0, d2, d9
        vmls.f64 d0, d3, d10
        vmls.f64 d0, d4, d11
        vmls.f64 d0, d5, d12
        vmls.f64 d0, d6, d13
        vmls.f64 d0, d7, d14
  .endr
.Lrun7_end:
        vldm    pd, {d1}
        vdiv.f64 d0, d0, d1                     @ x[i] = s / A[i][i]
        vstmdb  px0!, {d0}
        sub     pd, pd, #ROW
        sub     pd, pd, #8                      @ &A[i-1][i-1]
        sub     ent1, ent1, #ONE                @ one term more
        cmp     ent1, one7
        addeq   ent1, ent1, #(7 * ONE)          @ seven single terms: one step instead
        subeq   ent7, ent7, #STEP7
        cmp     px0, xbase
        bne     .Lbrow
        vpop    {d8-d14}
        pop     {r4-r7}
        bx      lr
        .if (.Lone7_end - .Lone7) != 6 * ONE || (.Lrun7_end - .Lrun7) != RUN7 * STEP7
        .error "a step of the back substitution is not its size"
        .endif
        .size   lu_backward, . - lu_backward
        .ltorg

        .unreq  pd
        .unreq  pc_
        .unreq  px0
        .unreq  ent1
        .unreq  ent7
        .unreq  pa
        .unreq  px
        .unreq  xbase
        .unreq  one7

@ ----------------------------------------------------------------------------
@ void myLUsolver(void): the three steps, in order.
        .global myLUsolver
        .type   myLUsolver, %function
myLUsolver:
        push    {r4, lr}
        bl      lu_factor
        bl      lu_forward
        bl      lu_backward
        pop     {r4, pc}
        .size   myLUsolver, . - myLUsolver

        .section .note.GNU-stack, "", %progbits
