@file:JvmName("A")
package com.acme.billing

import kotlinx.coroutines.flow.*
import com.acme.ledger.Ledger as L

data class A(val x: Int) {
    fun f() = "import fake.X ${x}"
}
